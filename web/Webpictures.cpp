// The main-thread side of the web server: jobs queued on the main loop, waited for with a
// limit, and form pictures shared by the requests of one frame.
//
// The main thread's part of a picture is short: it paints what is pending of the form and
// copies the picture out, frame and client area, into memory a request's thread provided.
// Memory touched for the first time costs the thread that touches it a page fault per page,
// milliseconds for one picture, so the main thread asks a request's thread for it rather
// than allocating it, and keeps what it has between drawings.
#include "web/Webpictures.h"

#include "platform/rtl/MainLoop.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Forms.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;
using TPixels = std::vector<std::uint32_t>;

// What the frame around the client area is drawn from: while it stays the same, so does the
// frame.
struct TFrameLook {
    int Width = 0;
    int Height = 0;
    TFormBorderStyle Border = bsNone;
    TBorderIcons Icons = 0;
    AnsiString Caption;
    bool operator==(const TFrameLook&) const = default;
};

TFrameLook FrameLook(TForm* form) {
    return {form->Width(), form->Height(), form->BorderStyle(), form->BorderIcons(),
            form->Caption()};
}

// One form's latest drawing, shared by the requests for it. Published pixels are never
// written again: an encoder reads them without the lock.
struct TShot {
    int Width = 0;
    int Height = 0;
    std::shared_ptr<const TPixels> Pixels;
    std::shared_ptr<const std::string> Png;
    Clock::time_point Taken;
    bool Found = false;
    bool Ready = false;
    bool Pending = false;
    // Memory for the main thread's next drawing: pixels nobody reads any more, and a bitmap
    // for the whole form once its frame changed.
    std::shared_ptr<TPixels> Spare;
    std::unique_ptr<TBitmap> SpareFramed;
    // What the main thread asked the requests' threads to provide before it draws.
    bool Asked = false;
    TFrameLook AskedLook;
    bool AskedFramed = false;
};

// The main thread's own side of a form's pictures: the form rendered whole when its frame
// last changed, with the look it had, and the form's count of painted pixels at the last
// drawing. A drawing takes the frame from the former and the client area from the form.
struct TFramedForm {
    std::unique_ptr<TBitmap> Framed;
    TFrameLook Look;
    std::uint64_t Painted = 0;
};

// The form's picture as RenderTo makes it: the frame, and the client area at its origin.
void Compose(const TBitmap& framed, const TBitmap& client, TPoint origin, TPixels& out) {
    const int width = framed.Width(), height = framed.Height();
    out.resize(std::size_t(width) * std::size_t(height));
    const int left = std::clamp(origin.x, 0, width);
    const int right = std::clamp(origin.x + client.Width(), left, width);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* frame = framed.ScanLine(y);
        std::uint32_t* row = out.data() + std::size_t(y) * std::size_t(width);
        const int cy = y - origin.y;
        if (cy < 0 || cy >= client.Height() || left == right) {
            std::copy_n(frame, width, row);
            continue;
        }
        std::copy_n(frame, left, row);
        std::copy_n(client.ScanLine(cy) + (left - origin.x), right - left, row + left);
        std::copy_n(frame + right, width - right, row + right);
    }
}

bool Sized(const TBitmap* bitmap, const TFrameLook& look) {
    return bitmap && bitmap->Width() == look.Width && bitmap->Height() == look.Height;
}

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

struct TWebPictures::TShared : std::enable_shared_from_this<TShared> {
    std::mutex Lock;
    std::condition_variable Done;
    bool Stopped = false;
    std::uint64_t Draws = 0;
    std::map<AnsiString, std::shared_ptr<TShot>> Shots;
    // Main thread only.
    std::map<AnsiString, TFramedForm> Frames;

    void Draw(const AnsiString& name);
    bool DrawWith(TForm* form, TFramedForm& frame, TShot& shot, bool shown);
    // With the lock held, on a request's thread: allocates what the main thread asked for,
    // with the lock let go meanwhile, and queues the drawing again.
    void Provide(std::unique_lock<std::mutex>& lock, const std::shared_ptr<TShot>& shot,
                 const AnsiString& name);
};

// On the main thread: the drawing a request queued. The shot is answered unless the drawing
// waits for memory.
void TWebPictures::TShared::Draw(const AnsiString& name) {
    std::shared_ptr<TShot> shot;
    bool shown = false;
    {
        std::lock_guard lock(Lock);
        const auto found = Shots.find(name);
        if (Stopped || found == Shots.end()) return;
        shot = found->second;
        shown = shot->Pixels != nullptr;
    }
    TForm* form = VisibleForm(name);
    if (!form) Frames.erase(name);
    if (form && !DrawWith(form, Frames[name], *shot, shown)) {
        Done.notify_all();
        return;
    }
    {
        std::lock_guard lock(Lock);
        shot->Found = form != nullptr;
        shot->Taken = Clock::now();
        shot->Ready = true;
        shot->Pending = false;
        // Names asked for that no form has leave nothing behind.
        const auto found = Shots.find(name);
        if (!form && found != Shots.end() && found->second == shot) Shots.erase(found);
    }
    Done.notify_all();
}

// Publishes a drawing of the form unless nothing of it changed since the last one; false when
// it asked for memory first.
bool TWebPictures::TShared::DrawWith(TForm* form, TFramedForm& frame, TShot& shot, bool shown) {
    const TFrameLook look = FrameLook(form);
    const bool framed = frame.Framed && look == frame.Look;
    // Painted since: by a display showing the form, or for a picture of it with RenderTo.
    if (shown && framed && !form->PaintPending() && form->PaintedPixels() == frame.Painted)
        return true;
    std::shared_ptr<TPixels> pixels;
    std::unique_ptr<TBitmap> spareFramed;
    {
        std::lock_guard lock(Lock);
        pixels = std::move(shot.Spare);
        spareFramed = std::move(shot.SpareFramed);
    }
    if (!framed && Sized(spareFramed.get(), look)) frame.Framed = std::move(spareFramed);
    const bool haveFramed = framed || Sized(frame.Framed.get(), look);
    const std::size_t size = std::size_t(look.Width) * std::size_t(look.Height);
    if (!haveFramed || !pixels || pixels->size() != size) {
        // The painting is done now; the pass with the memory only copies.
        form->ClientImage();
        std::lock_guard lock(Lock);
        shot.Spare = std::move(pixels);
        shot.Asked = true;
        shot.AskedLook = look;
        shot.AskedFramed = !haveFramed;
        return false;
    }
    if (!framed) {
        form->RenderTo(*frame.Framed);
        frame.Look = look;
    }
    Compose(*frame.Framed, *form->ClientImage(), form->ClientOrigin(), *pixels);
    frame.Painted = form->PaintedPixels();
    std::lock_guard lock(Lock);
    // The drawing before becomes the spare unless an encoder still reads it.
    std::shared_ptr<const TPixels> old = std::exchange(shot.Pixels, std::move(pixels));
    if (old && old.use_count() == 1) shot.Spare = std::const_pointer_cast<TPixels>(old);
    shot.Width = look.Width;
    shot.Height = look.Height;
    shot.Png.reset();
    ++Draws;
    return true;
}

void TWebPictures::TShared::Provide(std::unique_lock<std::mutex>& lock,
                                    const std::shared_ptr<TShot>& shot, const AnsiString& name) {
    shot->Asked = false;
    const TFrameLook look = shot->AskedLook;
    const bool framed = shot->AskedFramed;
    lock.unlock();
    std::unique_ptr<TBitmap> bitmap;
    std::shared_ptr<TPixels> pixels;
    try {
        if (framed) bitmap = std::make_unique<TBitmap>(look.Width, look.Height);
        pixels = std::make_shared<TPixels>(std::size_t(look.Width) * std::size_t(look.Height));
    } catch (const std::exception&) {
        // A form too large to picture has no picture, and the next request tries again.
        lock.lock();
        shot->Found = false;
        shot->Ready = true;
        shot->Pending = false;
        Done.notify_all();
        return;
    }
    lock.lock();
    if (framed) shot->SpareFramed = std::move(bitmap);
    shot->Spare = std::move(pixels);
    MainLoop().Queue([shared = shared_from_this(), name] { shared->Draw(name); });
}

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

std::size_t TWebPictures::Kept() const {
    std::lock_guard lock(pShared->Lock);
    return pShared->Shots.size();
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
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(shared->Lock);
    std::shared_ptr<TShot>& entry = shared->Shots[name];
    if (!entry) entry = std::make_shared<TShot>();
    const std::shared_ptr<TShot> shot = entry;
    const bool fresh =
        shot->Ready && Clock::now() - shot->Taken < std::chrono::milliseconds(FrameMs);
    if (!fresh && !shot->Pending) {
        shot->Pending = true;
        shot->Ready = false;
        MainLoop().Queue([shared, name] { shared->Draw(name); });
    }
    // Whichever request wakes first provides the memory the main thread asks for.
    for (;;) {
        if (!shared->Done.wait_until(
                lock, deadline, [&] { return shot->Ready || shot->Asked || shared->Stopped; }) ||
            shared->Stopped)
            return false;
        if (shot->Ready) break;
        shared->Provide(lock, shot, name);
    }
    if (!shot->Found) return false;
    std::shared_ptr<const std::string> encoded = shot->Png;
    if (!encoded) {
        // Encoded once per drawing, outside the lock; a newer drawing meanwhile wins.
        const std::shared_ptr<const TPixels> pixels = shot->Pixels;
        const int width = shot->Width, height = shot->Height;
        lock.unlock();
        encoded = std::make_shared<const std::string>(EncodePng(width, height, *pixels));
        lock.lock();
        if (shot->Pixels == pixels && !shot->Png) shot->Png = encoded;
    }
    lock.unlock();
    png = *encoded;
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
