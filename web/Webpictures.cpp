// The main-thread side of the web server: jobs queued on the main loop, waited for with a
// limit, and form pictures shared by the requests of one frame.
#include "web/Webpictures.h"

#include "platform/rtl/MainLoop.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Forms.h"

#include <png.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

struct TShot {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;
    std::shared_ptr<const std::string> Png;
    Clock::time_point Taken;
    bool Found = false;
    bool Ready = false;
    bool Pending = false;
};

TForm* VisibleForm(const AnsiString& name) {
    for (int i = 0; Screen && i < Screen->FormCount(); ++i) {
        TForm* form = Screen->Forms(i);
        if (form && form->Visible() && form->Name() == name) return form;
    }
    return nullptr;
}

void AppendPng(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

void NoFlush(png_structp) {}

} // namespace

struct TWebPictures::TShared {
    std::mutex Lock;
    std::condition_variable Done;
    bool Stopped = false;
    std::uint64_t Draws = 0;
    std::map<AnsiString, TShot> Shots;
};

TWebPictures::TWebPictures() : pShared(std::make_shared<TShared>()) {}

TWebPictures::~TWebPictures() {
    Stop();
}

void TWebPictures::Stop() {
    {
        std::lock_guard lock(pShared->Lock);
        pShared->Stopped = true;
    }
    pShared->Done.notify_all();
}

std::uint64_t TWebPictures::Draws() const {
    std::lock_guard lock(pShared->Lock);
    return pShared->Draws;
}

bool TWebPictures::OnMainThread(std::function<void()> job, int timeoutMs) {
    auto done = std::make_shared<bool>(false);
    std::shared_ptr<TShared> shared = pShared;
    MainLoop().Queue([shared, done, job = std::move(job)] {
        {
            std::lock_guard lock(shared->Lock);
            if (shared->Stopped) return;
        }
        job();
        {
            std::lock_guard lock(shared->Lock);
            *done = true;
        }
        shared->Done.notify_all();
    });
    std::unique_lock lock(shared->Lock);
    return shared->Done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return *done || shared->Stopped;
    }) && *done;
}

bool TWebPictures::Forms(std::vector<TWebForm>& forms, int timeoutMs) {
    auto result = std::make_shared<std::vector<TWebForm>>();
    const bool ran = OnMainThread(
        [result] {
            for (int i = 0; Screen && i < Screen->FormCount(); ++i) {
                TForm* f = Screen->Forms(i);
                if (f && f->Visible() && !f->Name().empty())
                    result->push_back({f->Name(), f->Caption(), f->Width(), f->Height()});
            }
        },
        timeoutMs);
    // The job may still be running after a timeout; its result is read only when it ran.
    if (ran) forms = *result;
    return ran;
}

bool TWebPictures::Png(const AnsiString& name, std::string& png, int timeoutMs) {
    std::shared_ptr<TShared> shared = pShared;
    std::unique_lock lock(shared->Lock);
    TShot& shot = shared->Shots[name];
    const bool fresh = shot.Ready && Clock::now() - shot.Taken < std::chrono::milliseconds(FrameMs);
    if (!fresh && !shot.Pending) {
        shot.Pending = true;
        shot.Ready = false;
        MainLoop().Queue([shared, name] {
            TBitmap bitmap;
            TForm* form = nullptr;
            {
                std::lock_guard guard(shared->Lock);
                if (!shared->Stopped) form = VisibleForm(name);
            }
            if (form) form->RenderTo(bitmap);
            {
                std::lock_guard guard(shared->Lock);
                TShot& s = shared->Shots[name];
                s.Found = form != nullptr;
                s.Width = bitmap.Width();
                s.Height = bitmap.Height();
                s.Pixels.clear();
                for (int y = 0; form && y < s.Height; ++y)
                    s.Pixels.insert(s.Pixels.end(), bitmap.ScanLine(y),
                                    bitmap.ScanLine(y) + s.Width);
                s.Png.reset();
                s.Taken = Clock::now();
                s.Ready = true;
                s.Pending = false;
                if (form) ++shared->Draws;
            }
            shared->Done.notify_all();
        });
    }
    if (!shared->Done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return shot.Ready || shared->Stopped; }) ||
        !shot.Ready || !shot.Found)
        return false;
    if (!shot.Png) {
        // Encoded once per drawing, outside the lock; a newer drawing meanwhile wins.
        const int width = shot.Width, height = shot.Height;
        const std::vector<std::uint32_t> pixels = shot.Pixels;
        const Clock::time_point taken = shot.Taken;
        lock.unlock();
        auto encoded = std::make_shared<const std::string>(EncodePng(width, height, pixels));
        lock.lock();
        if (shot.Ready && shot.Taken == taken && !shot.Png) shot.Png = encoded;
        png = *encoded;
        return true;
    }
    png = *shot.Png;
    return true;
}

std::string TWebPictures::EncodePng(int width, int height,
                                    const std::vector<std::uint32_t>& pixels) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, AppendPng, NoFlush);
    // Speed over size: the picture is made again every second while a page shows it.
    png_set_compression_level(png, 1);
    const int w = std::max(width, 1), h = std::max(height, 1);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(std::size_t(w) * 3, 0xFF);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < width && y < height; ++x) {
            const std::uint32_t p = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            row[3 * x] = png_byte(p >> 16), row[3 * x + 1] = png_byte(p >> 8);
            row[3 * x + 2] = png_byte(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}
