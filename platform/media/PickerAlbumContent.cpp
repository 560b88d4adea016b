#include "platform/media/PickerAlbumContent.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/Localization.h"
#include "platform/core/RunLoop.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/media/AlbumItem.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/PhotoGridView.h"
#include "platform/media/PickerContentController.h"
#include "platform/media/ThumbnailCache.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/media/WorkQueue.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UINavigationItem.h"

namespace platform {

namespace {

WorkQueue& decodeQueue() {
    static WorkQueue& queue = WorkQueue::lastingForProcess();
    return queue;
}

}  // namespace

std::shared_ptr<PickerAlbumContent> PickerAlbumContent::create(UIImagePickerController& picker) {
    return std::shared_ptr<PickerAlbumContent>(new PickerAlbumContent(picker));
}

void PickerAlbumContent::build(const std::shared_ptr<UIView>& root) {
    m_root = root;
    auto& screen = *m_picker.m_screen;
    screen.setTitle(_("Saved Photos"));
    // Photos show full screen under a black translucent bar, as a photo browser does.
    m_picker.navigationBar()->setBarStyle(UIBarStyleBlackTranslucent);
    auto cancel = UIBarButtonItem::create(N_("Cancel"), UIBarButtonItemStyleBordered,
                                          m_picker.self(), "cancelPicking");
    screen.navigationItem()->setRightBarButtonItem(cancel);
    m_grid = PhotoGridView::create(root->bounds(), m_picker.self());
    m_grid->setName("photoGrid");
    m_grid->setBackgroundColor(UIColor::blackColor());
    root->addSubview(m_grid);
    // Listed when the grid comes on screen (willAppear), once per showing.
}

CGFloat PickerAlbumContent::topInset() const {
    const auto& bar = m_picker.navigationBar();
    return bar->isHidden() || bar->isTranslucent() ? UINavigationBar::kHeight : 0;
}

void PickerAlbumContent::fitToBar() {
    const auto& screen = m_picker.m_screen;
    if (!m_picker.isViewLoaded() || !screen->isViewLoaded() ||
        m_picker.topViewController() != screen)
        return;
    // The bar may be hidden on its own (navigationBar()->setHidden), which the navigation
    // controller does not follow: the content fills the view under a hidden or translucent
    // bar and starts below an opaque one.
    const CGRect b = m_picker.view()->bounds();
    const CGFloat top = topInset() > 0 ? 0 : UINavigationBar::kHeight;
    screen->view()->setFrame(CGRectMake(b.origin.x, b.origin.y + top, b.size.width,
                                        std::max<CGFloat>(b.size.height - top, 0)));
}

void PickerAlbumContent::layout() {
    auto root = m_root.lock();
    if (!root) return;
    fitToBar();
    const CGRect bounds = root->bounds();
    m_grid->setFrame(CGRectMake(0, 0, bounds.size.width, bounds.size.height));
    // The scroll view has no content inset of its own: the inset is room above the first row
    // within the content, so the first row starts below a bar laid over the grid and can
    // still scroll under it.
    if (topInset() != m_inset) {
        m_inset = topInset();
        m_grid->setTopInset(m_inset);
    }
}

void PickerAlbumContent::reload() {
    m_photos = PhotoAlbum::current().photos();
    // Cells are made for the rows on screen only, as the grid scrolls.
    m_grid->setPhotos(m_photos);
}

void PickerAlbumContent::pick(std::size_t index) {
    if (index >= m_photos.size()) return;
    // A second tap while the first photo is still being read would report twice and stack
    // two viewers; one pick at a time.
    if (m_pickInFlight) return;
    m_pickInFlight = true;
    const std::string path = m_photos[index];
    std::weak_ptr<PickerAlbumContent> weakSelf = weak_from_this();
    std::weak_ptr<UIImagePickerController> weakPicker = m_picker.self();
    load(path, [weakSelf, weakPicker, path](std::shared_ptr<UIImage> image) {
        if (auto self = weakSelf.lock()) self->m_pickInFlight = false;
        auto picker = weakPicker.lock();
        if (!picker || !image) return;
        picker->m_shownPhoto = path;
        // A video goes with its URL, for the viewer to play.
        picker->deliver(std::move(image), PhotoAlbum::isVideoFile(path)
                                              ? ThumbnailCache::uriForPath(path)
                                              : std::string());
    });
}

void PickerAlbumContent::scrollTo(const std::string& path) {
    const auto found = std::find(m_photos.begin(), m_photos.end(), path);
    if (found != m_photos.end())
        m_grid->scrollToPhoto(static_cast<std::size_t>(found - m_photos.begin()));
}

void PickerAlbumContent::load(const std::string& path,
                              std::function<void(std::shared_ptr<UIImage>)> done) {
    decodeQueue().add(
        [work = RunLoop::main().startBackgroundWork(), path, done = std::move(done)]() mutable {
            auto decoded = readAlbumItem(path);
            work.report([decoded = std::move(decoded), done = std::move(done)] {
                std::shared_ptr<UIImage> image;
                if (decoded.isError())
                    std::fprintf(stderr, "snapora: album: %s\n", decoded.error().message().c_str());
                else
                    image = UIImage::imageWithCGImage(decoded.value().picture.image, 1,
                                                      decoded.value().picture.orientation);
                if (done) done(std::move(image));
            });
        });
}

}  // namespace platform
