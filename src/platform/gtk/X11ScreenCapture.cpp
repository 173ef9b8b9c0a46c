/*
 * Captures a rectangle of an X screen as 32-bit BGRX pixels. It paints the desktop background and
 * the chosen top-level windows onto an off-screen pixmap with RENDER, then reads that pixmap back.
 * It uses a connection of its own; the constructor records in unavailable_ why capture cannot
 * work, and each public request returns empty while that is set. prepare redirects the root's
 * children through Composite when no compositing manager does, so that each window's pixmap can be
 * named. scan caches the viewable top-levels, top first, until the next request resets the cache.
 * Pixels come through shared memory when the server allows it, otherwise over the connection.
 */
#include "platform/gtk/X11ScreenCapture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shape.h>

namespace qv::gtk {

namespace {

// Pixels in a segment shared with the server, let go when the last user does.
CapturedImage sharedCapture(void* address, int width, int height, size_t bytes) {
    // The deleter only detaches the segment. Both callers mark the segment for removal right after
    // attaching it, so the kernel frees it once this process and the server have both let go.
    CapturedImage capture;
    capture.width = width;
    capture.height = height;
    capture.pixelBytes = bytes;
    capture.pixels = std::shared_ptr<const uint8_t>(static_cast<const uint8_t*>(address),
                                                   [](const uint8_t* p) { shmdt(p); });
    return capture;
}

// Errors of the capture's own connection while one is trapped: windows
// vanish between the listing and the capture, and that is no failure.
class ErrorTrap {
public:
    // Traps nest through the static depth_: the outermost one installs the handler and the last
    // one to leave restores the previous handler. The XSync flushes earlier requests first, so
    // their errors are not counted. start_ records the running count, so errors() reports only
    // what came after this trap began.
    explicit ErrorTrap(Display* display) : display_(display) {
        XSync(display_, False);
        if (depth_++ == 0) {
            trapped_ = display_;
            previous_ = XSetErrorHandler(handler);
        }
        start_ = count_;
    }
    ~ErrorTrap() {
        XSync(display_, False);
        if (--depth_ == 0) {
            XSetErrorHandler(previous_);
            trapped_ = nullptr;
        }
    }
    int errors() {
        XSync(display_, False);
        return count_ - start_;
    }

private:
    // Errors on the trapped connection are counted and swallowed. Errors on any other connection
    // go to the handler that was in place before the outermost trap.
    static int handler(Display* display, XErrorEvent* event) {
        if (display == trapped_) {
            ++count_;
            return 0;
        }
        return previous_ ? previous_(display, event) : 0;
    }
    Display* display_;
    int start_ = 0;
    static inline int depth_ = 0;
    static inline Display* trapped_ = nullptr;
    static inline int count_ = 0;
    static inline XErrorHandler previous_ = nullptr;
};

// Blue, green, red and a spare byte per pixel, the layout the finder's conversion reads.
bool isBGRX(const XImage* image) {
    // For example, a depth-24 visual stored as 32 bits per pixel in LSB order with these masks
    // matches; a 16-bit or big-endian image does not.
    return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
           image->green_mask == 0xff00 && image->blue_mask == 0xff;
}

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// Asks for zero bytes because only the type is wanted: a property that is absent comes back with
// type None.
bool hasProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) != Success)
        return false;
    if (data) XFree(data);
    return type != None;
}

// Reads at most 64 items, and only when the property has the wanted type and format 32. Xlib
// returns format-32 data as one unsigned long per item, which is why the cast reads it that way.
// Anything else yields an empty list.
std::vector<unsigned long> longsOf(Display* display, Window window, Atom property, Atom wanted) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, property, 0, 64, False, wanted, &type, &format, &items, &after, &data) ==
            Success &&
        data && type == wanted && format == 32) {
        auto* longs = reinterpret_cast<unsigned long*>(data);
        values.assign(longs, longs + items);
    }
    if (data) XFree(data);
    return values;
}

// The window inside the frame that the window manager marked as a client
// (WM_STATE), depth first, as X tools find it; none when there is none.
Window clientWithin(Display* display, Window window, Atom wmState, int depth = 0) {
    if (hasProperty(display, window, wmState)) return window;
    // The WM_STATE check runs on windows down to five levels below the starting one; deeper
    // windows are never looked at.
    if (depth > 4) return None;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
    Window found = None;
    // Children are tried from the top of the stack down, and the first client found ends the
    // search.
    for (unsigned int i = count; i-- > 0 && !found;) found = clientWithin(display, children[i], wmState, depth + 1);
    if (children) XFree(children);
    return found;
}

} // namespace

// Each failed check sets unavailable_ and stops, leaving the later members at their defaults.
// Shared-memory support is optional and only decides how pixels travel.
X11ScreenCapture::X11ScreenCapture(const char* displayName) {
    display_ = XOpenDisplay(displayName);
    if (!display_) {
        unavailable_ = "the X display cannot be opened";
        return;
    }
    screen_ = DefaultScreen(display_);
    root_ = RootWindow(display_, screen_);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XCompositeQueryExtension(display_, &event, &error) || !XCompositeQueryVersion(display_, &major, &minor) ||
        (major == 0 && minor < 2)) {
        // Naming a window's pixmap came with version 0.2.
        unavailable_ = "the X server has no Composite extension (0.2 or later)";
        return;
    }
    if (!XRenderQueryExtension(display_, &event, &error) || !XRenderQueryVersion(display_, &major, &minor)) {
        unavailable_ = "the X server has no RENDER extension";
        return;
    }
    if (!XFixesQueryExtension(display_, &event, &error) || !XFixesQueryVersion(display_, &major, &minor) ||
        major < 2) {
        unavailable_ = "the X server has no XFIXES extension (2.0 or later)";
        return;
    }
    if (DefaultDepth(display_, screen_) != 24 && DefaultDepth(display_, screen_) != 32) {
        unavailable_ = "the X screen's depth is neither 24 nor 32 bits";
        return;
    }
    Bool pixmaps = False;
    // shm_ allows reading images through shared memory. sharedPixmaps_ also needs the server to
    // keep pixmaps in shared memory in ZPixmap layout, which lets the canvas itself serve as the
    // shared buffer.
    shm_ = XShmQueryExtension(display_) && XShmQueryVersion(display_, &major, &minor, &pixmaps);
    sharedPixmaps_ = shm_ && pixmaps && XShmPixmapFormat(display_) == ZPixmap;
}

X11ScreenCapture::~X11ScreenCapture() {
    if (display_) XCloseDisplay(display_); // the server drops the redirection with the connection
}

// A compositing manager owns the selection named after the screen number; on screen 0, for
// example, that is _NET_WM_CM_S0.
bool X11ScreenCapture::compositingManagerRuns() const {
    char name[32];
    std::snprintf(name, sizeof name, "_NET_WM_CM_S%d", screen_);
    return XGetSelectionOwner(display_, atom(display_, name)) != None;
}

// Redirection is left to a running compositing manager. Otherwise the root's subwindows are
// redirected automatically, so they keep showing on screen while gaining pixmaps. redirected_ is
// set only when the request raised no error, and once it is set the request is not sent again.
void X11ScreenCapture::prepare() {
    if (!unavailable_.empty() || redirected_ || compositingManagerRuns()) return;
    ErrorTrap trap(display_);
    XCompositeRedirectSubwindows(display_, root_, CompositeRedirectAutomatic);
    redirected_ = trap.errors() == 0;
}

// Undoes prepare only if it took effect; the trap swallows any error the request raises.
void X11ScreenCapture::release() {
    if (!redirected_) return;
    ErrorTrap trap(display_);
    XCompositeUnredirectSubwindows(display_, root_, CompositeRedirectAutomatic);
    redirected_ = false;
}

// The cached list serves one request. onScreenWindowList and captureWindows reset it, so each
// request sees the windows afresh.
const std::vector<X11ScreenCapture::TopLevel>& X11ScreenCapture::scan() {
    if (scan_) return *scan_;
    scan_.emplace();
    ErrorTrap trap(display_);
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, root_, &root, &parent, &children, &count)) return *scan_;
    const Atom wmState = atom(display_, "WM_STATE");
    const Atom type = atom(display_, "_NET_WM_WINDOW_TYPE");
    const Atom notification = atom(display_, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    // XQueryTree lists the root's children bottom to top.
    for (unsigned int i = count; i-- > 0;) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, children[i], &attributes)) continue;
        // Windows that are not viewable, and input-only windows, show no pixels and are left out.
        if (attributes.map_state != IsViewable || attributes.c_class != InputOutput) continue;
        Window client = clientWithin(display_, children[i], wmState);
        // A child with no WM_STATE client below it stands for itself, so its client and frame are
        // the same window.
        if (!client) client = children[i];
        TopLevel top{children[i], client, attributes.x, attributes.y, attributes.width, attributes.height,
                     attributes.border_width, attributes.visual, false};
        // The window counts as a notification when any atom in its _NET_WM_WINDOW_TYPE list is the
        // notification type.
        for (unsigned long value : longsOf(display_, client, type, XA_ATOM))
            if (value == notification) top.notification = true;
        scan_->push_back(top);
    }
    if (children) XFree(children);
    return *scan_;
}

// Window numbers are client windows, top first. captureWindows later looks windows up by these
// numbers.
std::vector<uint32_t> X11ScreenCapture::onScreenWindowList() {
    std::vector<uint32_t> list;
    if (!unavailable_.empty()) return list;
    scan_.reset(); // a new request
    for (const TopLevel& top : scan()) list.push_back(static_cast<uint32_t>(top.client));
    return list;
}

// Reuses the cached scan when there is one, so the result agrees with the list from
// onScreenWindowList.
std::vector<uint32_t> X11ScreenCapture::notificationWindowNumbers() {
    std::vector<uint32_t> list;
    if (!unavailable_.empty()) return list;
    for (const TopLevel& top : scan())
        if (top.notification) list.push_back(static_cast<uint32_t>(top.client));
    return list;
}

// Paints the desktop background for the screen rectangle at x, y of width by height into picture
// at toX, toY. It returns whether that worked, so the caller can fall back.
bool X11ScreenCapture::paintBackground(unsigned long picture, int x, int y, int width, int height, int toX, int toY) {
    if (compositingManagerRuns()) {
        // The compositing manager paints the desktop's picture that its setter left on the root.
        for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
            // Either property names the background pixmap; a missing or zero id moves on to the
            // next name.
            std::vector<unsigned long> ids = longsOf(display_, root_, atom(display_, name), XA_PIXMAP);
            if (ids.empty() || !ids[0]) continue;
            ErrorTrap trap(display_);
            Window ignored;
            int px, py;
            unsigned int pw, ph, border, depth;
            // The pixmap may already have been freed; a failed geometry query or a trapped error
            // skips it.
            if (!XGetGeometry(display_, ids[0], &ignored, &px, &py, &pw, &ph, &border, &depth) || trap.errors()) continue;
            XRenderPictFormat* format =
                XRenderFindStandardFormat(display_, depth == 32 ? PictStandardARGB32 : PictStandardRGB24);
            // Only 24-bit and 32-bit pixmaps have a matching standard format here.
            if (!format || (depth != 24 && depth != 32)) continue;
            XRenderPictureAttributes attributes{};
            // RepeatNormal tiles a pixmap that is smaller than the screen.
            attributes.repeat = RepeatNormal;
            Picture source = XRenderCreatePicture(display_, ids[0], format, CPRepeat, &attributes);
            XRenderComposite(display_, PictOpSrc, source, None, picture, x, y, 0, 0, toX, toY, width, height);
            XRenderFreePicture(display_, source);
            // Returns at the first pixmap that paints without error.
            if (!trap.errors()) return true;
        }
        return false;
    }
    // Without one, the screen shows the root's own background. X tells no
    // client what that is, but a window whose background is its parent's
    // gets it painted in: one at the bottom of the stack, redirected by hand
    // so that it never shows, and deaf to the pointer.
    ErrorTrap trap(display_);
    XSetWindowAttributes attributes{};
    // ParentRelative makes the server fill the window with the root's background.
    // Override-redirect keeps the window manager from framing or moving it.
    attributes.background_pixmap = ParentRelative;
    attributes.override_redirect = True;
    Window sheet = XCreateWindow(display_, root_, x, y, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWBackPixmap | CWOverrideRedirect, &attributes);
    XShapeCombineRectangles(display_, sheet, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XCompositeRedirectWindow(display_, sheet, CompositeRedirectManual);
    XLowerWindow(display_, sheet);
    XMapWindow(display_, sheet);
    Pixmap pixmap = XCompositeNameWindowPixmap(display_, sheet);
    XRenderPictFormat* format = XRenderFindVisualFormat(display_, DefaultVisual(display_, screen_));
    Picture source = XRenderCreatePicture(display_, pixmap, format, 0, nullptr);
    // The sheet was created at x, y, so its pixmap's origin already matches the requested screen
    // rectangle and the source is read from 0, 0.
    XRenderComposite(display_, PictOpSrc, source, None, picture, 0, 0, 0, 0, toX, toY, width, height);
    XRenderFreePicture(display_, source);
    XFreePixmap(display_, pixmap);
    XDestroyWindow(display_, sheet);
    // An error in any step reports failure; the sheet is destroyed either way.
    return trap.errors() == 0;
}

// Builds the image of the screen rectangle at x, y of width by height from the listed windows,
// given as client numbers. Windows missing from the fresh scan are dropped. The background goes
// down first, then the windows bottom to top, each clipped to its own bounding shape.
std::optional<CapturedImage> X11ScreenCapture::captureWindows(const std::vector<uint32_t>& windows, int x, int y,
                                                             int width, int height) {
    // The scan cache is dropped even on refusal, so the next request starts fresh.
    if (!unavailable_.empty() || width <= 0 || height <= 0) {
        scan_.reset();
        return std::nullopt;
    }
    prepare();
    // A copy is taken before the cache is reset, because layers keeps pointers into it.
    const std::vector<TopLevel> tops = scan();
    scan_.reset();
    const bool compositor = compositingManagerRuns();

    std::optional<CapturedImage> image;
    {
        ErrorTrap trap(display_);
        Visual* visual = DefaultVisual(display_, screen_);
        const int depth = DefaultDepth(display_, screen_);
        // Best, the windows are stacked straight into memory that this
        // process reads: no copy but the one the stacking makes.
        std::optional<CapturedImage> shared = sharedPixmaps_ ? sharedCanvas(width, height) : std::nullopt;
        // With a shared canvas the pixmap is sharedCanvas_, whose pixels are already mapped in
        // this process. Otherwise an ordinary pixmap is used and read back afterwards.
        Pixmap canvas = shared ? sharedCanvas_ : XCreatePixmap(display_, root_, width, height, depth);
        XRenderPictFormat* canvasFormat = XRenderFindVisualFormat(display_, visual);
        Picture picture = XRenderCreatePicture(display_, canvas, canvasFormat, 0, nullptr);
        // The listed windows' shapes on the canvas; where none of them lies,
        // and only there, the desktop's background shows.
        std::vector<std::pair<const TopLevel*, XserverRegion>> layers;
        // The width and height are cast to unsigned short because X rectangles carry 16-bit sizes.
        // bare starts as the whole canvas and loses each listed window's shape.
        XRectangle whole{0, 0, static_cast<unsigned short>(width), static_cast<unsigned short>(height)};
        XserverRegion bare = XFixesCreateRegion(display_, &whole, 1);
        for (uint32_t listed : windows) {
            auto top = std::find_if(tops.begin(), tops.end(), [&](const TopLevel& t) { return t.client == listed; });
            if (top == tops.end()) continue;
            XserverRegion shape = XFixesCreateRegionFromWindow(display_, top->frame, WindowRegionBounding);
            // Bounding shapes are relative to the window's inside, so the border is added. For
            // example, a frame at 100, 50 with border 1, captured from 0, 0, has its shape moved
            // to 101, 51.
            XFixesTranslateRegion(display_, shape, top->x + top->border - x, top->y + top->border - y);
            XFixesSubtractRegion(display_, bare, bare, shape);
            layers.emplace_back(&*top, shape);
        }
        int count = 0;
        XRectangle bounds{};
        // Only the count and bounds are used. Zero rectangles means the windows cover the whole
        // canvas, and no background is painted.
        if (XRectangle* parts = XFixesFetchRegionAndBounds(display_, bare, &count, &bounds)) XFree(parts);
        if (count > 0) {
            // The clip keeps the background off the windows' areas. Only the bounding box of bare
            // is painted, shifted back into screen coordinates for the source.
            XFixesSetPictureClipRegion(display_, picture, 0, 0, bare);
            if (!paintBackground(picture, x + bounds.x, y + bounds.y, bounds.width, bounds.height, bounds.x, bounds.y)) {
                // What the root shows where nothing covers it, over black.
                XRenderColor black{0, 0, 0, 0xffff};
                // The canvas is filled with opaque black first, so any part the copy from the root
                // cannot fill stays black.
                XRenderFillRectangle(display_, PictOpSrc, picture, &black, 0, 0, width, height);
                GC gc = XCreateGC(display_, canvas, 0, nullptr);
                XCopyArea(display_, root_, canvas, gc, x, y, width, height, 0, 0);
                XFreeGC(display_, gc);
            }
            XFixesSetPictureClipRegion(display_, picture, 0, 0, None);
        }
        XFixesDestroyRegion(display_, bare);
        // Back to front, each window's own pixels within its shape.
        for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
            const TopLevel* top = layer->first;
            // A window whose visual has no RENDER format is skipped, leaving what lies below it.
            XRenderPictFormat* format = XRenderFindVisualFormat(display_, static_cast<Visual*>(top->visual));
            if (format) {
                Pixmap pixmap = XCompositeNameWindowPixmap(display_, top->frame);
                Picture source = XRenderCreatePicture(display_, pixmap, format, 0, nullptr);
                XFixesSetPictureClipRegion(display_, picture, 0, 0, layer->second);
                // A compositing manager blends translucent windows over what
                // lies below; the server alone shows their colour bytes as they are.
                const bool blend = compositor && format->type == PictTypeDirect && format->direct.alphaMask;
                // The named pixmap covers the whole frame, border included. That is why it is
                // drawn at top->x - x without a border offset, with width plus twice the border:
                // for example, 400 wide with border 2 gives 404.
                XRenderComposite(display_, blend ? PictOpOver : PictOpSrc, source, None, picture, 0, 0, 0, 0,
                                 top->x - x, top->y - y, top->width + 2 * top->border, top->height + 2 * top->border);
                XRenderFreePicture(display_, source);
                XFreePixmap(display_, pixmap);
            }
            XFixesDestroyRegion(display_, layer->second);
        }
        XFixesSetPictureClipRegion(display_, picture, 0, 0, None);
        XRenderFreePicture(display_, picture);
        // Pending errors are collected and dropped before the pixels are used.
        trap.errors(); // windows that went away meanwhile are simply missing
        if (shared) {
            // Freeing the shared pixmap ends the server's hold on the segment; the mapping held by
            // the returned image keeps the pixels.
            XFreePixmap(display_, canvas);
            XSync(display_, False); // the stacking is done once the server answers
            image = std::move(shared);
        } else {
            // read copies the pixels out before the canvas is freed.
            image = read(canvas, width, height);
            XFreePixmap(display_, canvas);
        }
    }
    return image;
}

// A throwaway image only reveals the layout the server would use. The canvas is shared only when
// that layout is BGRX with rows of exactly width * 4 bytes; for example, 1920 pixels wide needs
// 7680-byte rows with no padding.
std::optional<CapturedImage> X11ScreenCapture::sharedCanvas(int width, int height) {
    auto info = std::make_unique<XShmSegmentInfo>();
    XImage* layout = XShmCreateImage(display_, DefaultVisual(display_, screen_), DefaultDepth(display_, screen_),
                                     ZPixmap, nullptr, info.get(), width, height);
    if (!layout) return std::nullopt;
    const bool usable = isBGRX(layout) && layout->bytes_per_line == width * 4;
    XDestroyImage(layout);
    if (!usable) return std::nullopt;
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    info->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info->shmid < 0) return std::nullopt;
    void* address = shmat(info->shmid, nullptr, 0);
    shmctl(info->shmid, IPC_RMID, nullptr); // goes when both sides have let go
    if (address == reinterpret_cast<void*>(-1)) return std::nullopt;
    info->shmaddr = static_cast<char*>(address);
    info->readOnly = False;
    ErrorTrap trap(display_);
    // A failed attach turns shared pixmaps off for this object, so later captures use an ordinary
    // pixmap.
    if (!XShmAttach(display_, info.get()) || trap.errors()) {
        shmdt(address);
        sharedPixmaps_ = false;
        return std::nullopt;
    }
    sharedCanvas_ = XShmCreatePixmap(display_, root_, info->shmaddr, info.get(), width, height,
                                     DefaultDepth(display_, screen_));
    // The server keeps the segment while the pixmap lives; the detach takes
    // effect when the pixmap goes.
    XShmDetach(display_, info.get());
    // A failed pixmap creation also turns shared pixmaps off, and the mapping is dropped.
    if (trap.errors()) {
        shmdt(address);
        sharedPixmaps_ = false;
        return std::nullopt;
    }
    return sharedCapture(address, width, height, bytes);
}

// Each call uses a fresh segment that XShmGetImage fills from the pixmap.
std::optional<CapturedImage> X11ScreenCapture::readShared(unsigned long pixmap, int width, int height) {
    // The server writes the pixels straight into memory both sides see; the
    // conversion for the finder reads them from there.
    auto info = std::make_unique<XShmSegmentInfo>();
    XImage* image = XShmCreateImage(display_, DefaultVisual(display_, screen_), DefaultDepth(display_, screen_), ZPixmap,
                                    nullptr, info.get(), width, height);
    if (!image) return std::nullopt;
    const size_t bytes = static_cast<size_t>(image->bytes_per_line) * height;
    const bool usable = isBGRX(image) && image->bytes_per_line == width * 4;
    // An unusable layout skips shmget, which leaves shmid at -1 and takes the failure path with
    // shm_ unchanged.
    info->shmid = usable ? shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600) : -1;
    void* address = info->shmid >= 0 ? shmat(info->shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
    if (info->shmid >= 0) shmctl(info->shmid, IPC_RMID, nullptr); // goes when both sides have let go
    bool ok = address != reinterpret_cast<void*>(-1);
    if (ok) {
        info->shmaddr = image->data = static_cast<char*>(address);
        info->readOnly = False;
        ErrorTrap trap(display_);
        ok = XShmAttach(display_, info.get()) && trap.errors() == 0;
        if (ok) {
            ok = XShmGetImage(display_, pixmap, image, 0, 0, AllPlanes) && trap.errors() == 0;
            XShmDetach(display_, info.get());
        }
        if (!ok) shmdt(address);
    }
    // The data pointer is cleared before XDestroyImage so the image does not try to free the
    // mapped segment.
    image->data = nullptr;
    XDestroyImage(image);
    if (!ok) {
        if (usable) shm_ = false; // no memory shared with this display: read over the connection from now on
        return std::nullopt;
    }
    return sharedCapture(address, width, height, bytes);
}

// Falls back to XGetImage when shared memory is off or fails. Either way the layout must be BGRX
// without row padding, or no image is returned.
std::optional<CapturedImage> X11ScreenCapture::read(unsigned long pixmap, int width, int height) {
    CapturedImage capture;
    capture.width = width;
    capture.height = height;
    if (shm_) {
        if (auto shared = readShared(pixmap, width, height)) return shared;
    }
    ErrorTrap trap(display_);
    XImage* image = XGetImage(display_, pixmap, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image || trap.errors() || !isBGRX(image) || image->bytes_per_line != width * 4) {
        if (image) XDestroyImage(image);
        return std::nullopt;
    }
    capture.pixelBytes = static_cast<size_t>(image->bytes_per_line) * height;
    // The pixels stay owned by the XImage; the deleter destroys the image, and its data with it.
    capture.pixels = std::shared_ptr<const uint8_t>(reinterpret_cast<const uint8_t*>(image->data),
                                                   [image](const uint8_t*) { XDestroyImage(image); });
    return capture;
}

} // namespace qv::gtk
