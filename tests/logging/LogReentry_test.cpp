// A log's OnEvent handler during the log's destruction, which shows what is still pending and
// reports each line: the handler frees the component (as the application can while the
// destruction runs), switches the window off and on, or frees another log. (A log freed with
// its form reports nothing: the handler's object may be gone.) Whatever it does,
// nothing freed is touched, nothing waits for ever, and every text is accounted for: saved in
// a file of the log, or counted as dropped.
#include "logging/Drallog.h"
#include "logging/Log.h"

#include "platform/rtl/SysUtils.h"
#include "tests/logging/LogTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>

using namespace logtest;

namespace {

// What a row works on: the log that goes (owned by a form), the window it had, and another
// log of the same kind with texts of its own pending.
struct TScene {
    TComponent* form = nullptr;
    TDralLog* log = nullptr;
    TLog* window = nullptr;
    TDralLog* other = nullptr;
    std::filesystem::path moved;
    int replies = 0;
};

struct THandler : TObject {
    std::function<void(TMemoryStream* ms)> on;
    void OnEvent(TObject*, TMemoryStream* ms) { on(ms); }
};

struct Case {
    const char* how;
    void (*destroy)(TScene& s);
    void (*act)(TScene& s);
};

void DeleteComponent(TScene& s) {
    delete std::exchange(s.log, nullptr);
}
void DeleteAll(TScene&) { TLog::DeleteAll(); }
// The form that owns the log.
void FreeForm(TScene& s) {
    delete std::exchange(s.form, nullptr);
    s.log = nullptr;
}
void DeleteOther(TScene& s) { delete std::exchange(s.other, nullptr); }
// Off and on: the worker halted, the files moved, the window reloaded and woken, and texts
// logged, through the window and through its component.
void OffAndOn(TScene& s) {
    s.window->Halt();
    s.window->setFilePath(s.moved.string() + "/");
    s.window->setHistory(0);
    s.window->Resume();
    s.window->Log("reply through the window");
    ++s.replies;
    if (!s.log) return;
    s.log->Log("reply through the component");
    ++s.replies;
}

class LogReentryTest : public LogTest {
protected:
    TDralLog* NewLog(const char* title, TComponent* owner) {
        auto* log = new TDralLog(owner);
        log->setTitle(title);
        log->setFilePath((Folder / title).string() + "/");
        log->setHistory(0);
        log->Loaded();
        return log;
    }
    // The lines of the day files below the folder, in file order.
    std::vector<AnsiString> SavedBelow(const std::filesystem::path& folder) const {
        return FileLines(folder / "2007" / "Nov" / "19.Log");
    }
};

TEST_F(LogReentryTest, AHandlerDuringDestructionFreesSwitchesOrFreesAnother) {
    const Case cases[] = {
        {"DeleteAll, the handler frees the component", DeleteAll, DeleteComponent},
        {"DeleteAll, the handler frees the form", DeleteAll, FreeForm},
        {"component deleted, the handler calls DeleteAll", DeleteComponent, DeleteAll},
        {"component deleted, the handler frees the form", DeleteComponent, FreeForm},
        {"DeleteAll, the handler switches off and on", DeleteAll, OffAndOn},
        {"component deleted, the handler switches off and on", DeleteComponent, OffAndOn},
        {"DeleteAll, the handler frees another log", DeleteAll, DeleteOther},
        {"component deleted, the handler frees another log", DeleteComponent, DeleteOther},
    };
    const std::vector<AnsiString> texts = {"t0", "t1", "t2", "m0", "m1", "m2"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        for (const char* folder : {"A", "O", "moved"}) std::filesystem::remove_all(Folder / folder);
        TScene s;
        s.moved = Folder / "moved";
        s.other = NewLog("O", nullptr);
        s.form = new TComponent(nullptr);
        s.log = NewLog("A", s.form);
        s.window = s.log->getLog();
        std::vector<AnsiString> seen;
        int calls = 0;
        THandler handler;
        handler.on = [&](TMemoryStream* ms) {
            // The third line of the stream, the text: two characters here.
            const AnsiString stream(static_cast<const char*>(ms->Memory()),
                                    std::size_t(ms->Size()));
            seen.push_back(stream.substr(stream.size() - 4, 2));
            if (++calls == 1) c.act(s);
        };
        s.log->SetOnEvent(TLogEvent(&handler, &THandler::OnEvent));
        for (const char* text : {"o0", "o1"}) s.other->Log(text);
        // Shown by the destruction: three texts of another thread (which start the worker),
        // then three of the main thread.
        std::thread([&] {
            for (int i = 0; i < 3; ++i) s.window->Log(texts[i]);
        }).join();
        for (int i = 3; i < 6; ++i) s.log->Log(texts[i]);
        const long long dropped = TLog::getDroppedTexts();
        {
            THangGuard guard(c.how);
            c.destroy(s);
            for (int pass = 0; pass < 20; ++pass) MainLoop().ProcessMessages();
        }
        // The handler was called once for each line shown while the component lived.
        ASSERT_FALSE(seen.empty());
        ASSERT_LE(seen.size(), texts.size());
        EXPECT_EQ(seen, std::vector<AnsiString>(texts.begin(), texts.begin() + long(seen.size())));
        std::vector<AnsiString> saved = SavedBelow(Folder / "A");
        for (const AnsiString& line : SavedBelow(s.moved)) saved.push_back(line);
        std::vector<AnsiString> expected;
        for (const AnsiString& text : texts) expected.push_back("14:03:27 " + text);
        EXPECT_EQ(saved, expected) << "every text saved once, in order";
        EXPECT_EQ(TLog::getDroppedTexts() - dropped, s.replies) << "the replies are dropped";
        delete s.form;
        delete s.other;
        TLog::DeleteAll();
        EXPECT_EQ(SavedBelow(Folder / "O"), (std::vector<AnsiString>{"14:03:27 o0", "14:03:27 o1"}));
        EXPECT_EQ(TLog::tlLogModules, nullptr);
    }
}

} // namespace
