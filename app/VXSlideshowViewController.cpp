/*
 * Shows one photo or video of the album inside the roll browser, with zoom, turning, sharing,
 * trash, undo and desktop hand-off. The enclosing album picker holds the item list and the name of
 * the shown item; the viewer keeps no list of its own and asks the picker when it steps or
 * removes. A new item goes through showItem(), which numbers its load so that a late answer is
 * dropped, then showPicture(), and playVideo() for a video. A removal reloads the album before the
 * old index is used to choose what follows. Without an album picker around it, stepping and
 * trashing do nothing.
 */
#include "app/VXSlideshowViewController.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/OrientationRotation.h"
#include "app/UIImage-Scale.h"
#include "platform/core/Localization.h"
#include "platform/core/UIDevice.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/ThumbnailCache.h"
#include "platform/services/FileOpener.h"
#include "platform/services/Trash.h"
#include "platform/services/UIPasteboard.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"

namespace {

// The two sizes are swapped sides of one 320x480 screen: a photo lying on its side is laid out 480
// wide and 320 high before the rotation is applied.
constexpr CGRect kPortraitBounds{{0, 0}, {320, 480}};
constexpr CGRect kLandscapeBounds{{0, 0}, {480, 320}};

// The rotation and the bounds belong together and are applied in one go by turnPhoto(); one
// without the other would fit the photo to the wrong side of the screen.
struct Turn {
    CGAffineTransform rotation;
    CGRect bounds;
};

// The rotation and image-view bounds of a device orientation; none for unknown, face up
// and face down, which leave the photo as it is.
std::optional<Turn> turnFor(UIDeviceOrientation orientation) {
    const auto rotation = orientationRotation(orientation);
    if (!rotation) return std::nullopt;
    // Only the two landscape orientations get 480x320. Any other orientation that has a rotation
    // gets 320x480, so an orientation added to orientationRotation() counts as portrait unless it
    // is named here.
    const bool landscape = orientation == UIDeviceOrientationLandscapeLeft ||
                           orientation == UIDeviceOrientationLandscapeRight;
    return Turn{*rotation, landscape ? kLandscapeBounds : kPortraitBounds};
}

}  // namespace

// The names here must match the strings sent elsewhere: viewDidLoad() gives "camera" to the bar
// button, viewWillAppear() gives "rotate_image:" to the orientation watch and viewWillDisappear()
// performs "camera:". The two camera overloads differ in behaviour, so the casts pick which one
// each name reaches: without the colon it closes the browser, with it the title bar is brought
// forward.
const ClassInfo& VXSlideshowViewController::classInfo() {
    using C = VXSlideshowViewController;
    static const ClassInfo info =
        ClassBuilder<C, UIViewController>("VXSlideshowViewController")
            // Only what a bar button, the layout, a notification or a delayed perform sends by
            // name; delegates and the view's life are called through their types.
            .selector("action", &C::action)
            .selector("camera", static_cast<void (C::*)()>(&C::camera))
            .selector("camera:", static_cast<void (C::*)(const Id&)>(&C::camera))
            .selector("rotate_image:", &C::rotate_image)
            .selector("previous", &C::previous)
            .selector("next", &C::next)
            .selector("moveToTrash", &C::moveToTrash)
            .selector("undo", &C::undo)
            .selector("openWith", &C::openWith)
            .selector("showInFolder", &C::showInFolder)
            .outlet("scrollView", &C::setScrollView)
            .outlet("imageView", &C::setImageView)
            .outlet("toolbar", &C::setToolbar)
            .creatable()
            .build();
    return info;
}

std::shared_ptr<VXSlideshowViewController> VXSlideshowViewController::create() {
    return std::shared_ptr<VXSlideshowViewController>(new VXSlideshowViewController());
}

std::shared_ptr<VXSlideshowViewController> VXSlideshowViewController::create(std::string layoutName) {
    return std::shared_ptr<VXSlideshowViewController>(
        new VXSlideshowViewController(std::move(layoutName)));
}

// The player is let go before the image view it was created with.
VXSlideshowViewController::~VXSlideshowViewController() {
    m_player.reset();
    m_scrollView.reset();
    m_toolbar.reset();
    m_imageView.reset();
}

// Needs a shared_ptr to own the viewer already, so it cannot be used in the constructor or the
// destructor, where shared_from_this() has no owner to share.
std::shared_ptr<VXSlideshowViewController> VXSlideshowViewController::self() {
    return std::static_pointer_cast<VXSlideshowViewController>(shared_from_this());
}

void VXSlideshowViewController::setScrollView(std::shared_ptr<UIScrollView> scrollView) {
    m_scrollView = std::move(scrollView);
}

void VXSlideshowViewController::setImageView(std::shared_ptr<UIImageView> imageView) {
    m_imageView = std::move(imageView);
}

void VXSlideshowViewController::setToolbar(std::shared_ptr<UIToolbar> toolbar) {
    m_toolbar = std::move(toolbar);
}

void VXSlideshowViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // A layout that failed to load leaves the outlets empty: the viewer then shows a plain
    // screen and does nothing, rather than failing.
    if (m_scrollView) {
        // The content starts as large as the laid-out image view; later turns tell the scroll view
        // about the new shape through zoomViewDidTurn().
        if (m_imageView) m_scrollView->setContentSize(m_imageView->frame().size);
        m_scrollView->setMinimumZoomScale(kMinimumZoomScale);
        m_scrollView->setMaximumZoomScale(kMaximumZoomScale);
    }
    navigationItem()->setRightBarButtonItem(
        UIBarButtonItem::create(UIBarButtonSystemItemCamera, shared_from_this(), "camera"));
}

std::shared_ptr<UIView> VXSlideshowViewController::viewForZoomingInScrollView(UIScrollView*) {
    return m_imageView;
}

// One tap shows or hides the bars and two taps bring the zoom back to 1x, both inside one
// animation block. Other counts change nothing, but the block is still opened and closed so that
// begin and commit stay paired.
void VXSlideshowViewController::tapImageView(TapImageView*, unsigned count) {
    UIView::beginAnimations();
    UIView::setAnimationDuration(kTapAnimationDuration);
    if (count == 1)
        toggleHUD();
    else if (count == 2 && m_scrollView)
        m_scrollView->setZoomScale(1.0f);
    UIView::commitAnimations();
}

// The navigation bar's alpha decides for all three, so the bar, the toolbar and the player's
// controls end up alike even if they differed before. Only an alpha of exactly 0 counts as hidden:
// from 0 the target is 1, from 1 or 0.5 it is 0. The caller provides the animation.
void VXSlideshowViewController::toggleHUD() {
    auto navigation = navigationController();
    auto bar = navigation ? navigation->navigationBar() : nullptr;
    // Outside a navigation controller there is no bar to decide; the toolbar alone toggles.
    const CGFloat alpha = bar ? bar->alpha() : (m_toolbar ? m_toolbar->alpha() : 1.0f);
    const CGFloat target = alpha == 0.0f ? 1.0f : 0.0f;
    if (m_toolbar) m_toolbar->setAlpha(target);
    if (bar) bar->setAlpha(target);
    if (m_player) m_player->setAlpha(target);
}

void VXSlideshowViewController::action() {
    // The order of the two titles is the order of the cases in actionSheet(): 0 mails the photo, 1
    // copies it. Moving or inserting a title means renumbering them there.
    auto sheet = UIActionSheet::create("", self(), std::string(N_("Cancel")), std::nullopt,
                                       {N_("Email Photo"), N_("Copy to Clipboard")});
    sheet->setActionSheetStyle(UIActionSheetStyleBlackTranslucent);
    sheet->showFromToolbar(m_toolbar);
}

// Answers two different sheets, told apart by identity: the delete question from moveToTrash(),
// remembered weakly in m_deleteSheet, and the sharing sheet from action(). The null test comes
// first because an expired m_deleteSheet also locks to null and would otherwise match a null
// sheet.
void VXSlideshowViewController::actionSheet(std::shared_ptr<UIActionSheet> sheet,
                                            NSInteger buttonIndex) {
    if (sheet && sheet == m_deleteSheet.lock()) {
        m_deleteSheet.reset();
        // The question is used up by any answer, Cancel included, so the remembered path cannot
        // serve a later one.
        const std::string path = std::exchange(m_deleteAsked, {});
        // The path is compared with the item shown now, because the viewer may have moved on while
        // the sheet was up. If b.jpg was asked about and c.jpg is shown when the answer comes,
        // nothing is deleted.
        if (buttonIndex == 0 && path == shownItem()) deleteForGood(path);
        return;
    }
    auto image = m_imageView ? m_imageView->image() : nullptr;
    switch (buttonIndex) {
        case 0: {
            if (!MFMailComposeViewController::canSendMail()) return;
            // With no photo shown, or one that cannot be encoded, there is nothing to send.
            if (!image) return;
            auto jpeg = UIImageJPEGRepresentation(image.get(), static_cast<CGFloat>(kJPEGQuality));
            if (!jpeg) return;
            auto composer = MFMailComposeViewController::create();
            composer->setMailComposeDelegate(self());
            composer->setMessageBody(_(kMailBody), false);
            composer->addAttachmentData(std::move(*jpeg), kAttachmentType, kAttachmentName);
            // Kept so that mailComposeController() can still dismiss the composer when it is
            // called without one.
            m_mailComposer = composer;
            presentModalViewController(composer, true);
            return;
        }
        case 1:
            // An empty viewer leaves the pasteboard as it was rather than clearing it.
            if (image) UIPasteboard::generalPasteboard()->setImage(image);
            return;
        default:
            return;
    }
}

void VXSlideshowViewController::mailComposeController(
    std::shared_ptr<MFMailComposeViewController> controller, MFMailComposeResult,
    std::shared_ptr<NSError>) {
    // Keeps the viewer alive to the end of the call, since m_mailComposer is still touched after
    // the dismissal.
    auto protector = shared_from_this();
    if (!controller) controller = m_mailComposer;
    if (controller) controller->dismissModalViewControllerAnimated(true);
    m_mailComposer.reset();
}

// Looks for the navigation controller first and falls back on the parent, for a viewer that was
// placed in one without knowing it as its navigation controller. Null when neither is there, which
// callers take as nothing to do.
std::shared_ptr<UINavigationController> VXSlideshowViewController::rollPicker() const {
    if (auto navigation = navigationController()) return navigation;
    return std::dynamic_pointer_cast<UINavigationController>(parentViewController());
}

// Closes the whole roll browser, not just the viewer: it pops itself and then reports a cancel to
// the picker's delegate, as if the person had cancelled the picker.
void VXSlideshowViewController::camera() {
    // The pop drops the stack's reference; stay alive until the browser has closed.
    auto protector = shared_from_this();
    auto navigation = rollPicker();
    if (!navigation) return;

    // Taken as a copy, because the pop below changes the controller's own list. With a stack of
    // roll and viewer, size 2, index 0 is the roll.
    const auto stack = navigation->viewControllers();
    // Pushed alone, the viewer has nothing beneath it: the navigation controller itself is
    // the picker.
    std::shared_ptr<UIViewController> beneath =
        stack.size() >= 2 ? stack[stack.size() - 2] : nullptr;

    navigation->popViewControllerAnimated(false);

    // The picker is found through the controller that stays on the stack, as the viewer itself has
    // just left it.
    std::shared_ptr<UIViewController> picker = beneath ? beneath->parentViewController() : nullptr;
    if (!picker) picker = navigation;
    auto pickerNavigation = std::dynamic_pointer_cast<UINavigationController>(picker);
    if (!pickerNavigation) return;
    auto delegate = pickerNavigation->delegate();
    if (!delegate) return;
    // A delegate of the picker's delegate type is called directly; another kind is reached by
    // name, which is why the name is spelled out with its colon.
    if (auto pickerDelegate = std::dynamic_pointer_cast<UIImagePickerControllerDelegate>(delegate))
        pickerDelegate->imagePickerControllerDidCancel(
            std::dynamic_pointer_cast<UIImagePickerController>(picker));
    else
        delegate->performSelector("imagePickerControllerDidCancel:", Value{Id(picker)});
}

// Leaves the stack alone and only asks the picker's delegate to bring its title bar to the front.
// The argument is not used. viewWillDisappear() sends it when the viewer leaves.
void VXSlideshowViewController::camera(const Id&) {
    auto navigation = rollPicker();
    if (!navigation) return;
    const auto& stack = navigation->viewControllers();
    std::shared_ptr<UIViewController> parent;
    if (!stack.empty()) parent = stack.back()->parentViewController();
    if (!parent) parent = navigation;
    auto parentNavigation = std::dynamic_pointer_cast<UINavigationController>(parent);
    if (!parentNavigation) return;
    if (auto delegate = parentNavigation->delegate())
        delegate->performSelector("bringNavBarToFront");
}

void VXSlideshowViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // The frames are set before the turn, because turnPhoto() has the scroll view centre the photo
    // and that depends on its size.
    fitToView();
    // The device may have turned before the viewer opened, or while the mail composer covered it.
    turnPhoto(PhotoTurn::AtOnce);
    // Watching starts here and ends in viewDidDisappear(), so turns made in between arrive at
    // rotate_image(), while a turn made outside that span is caught up by the unanimated one
    // above.
    m_orientation.begin(shared_from_this(), "rotate_image:");
}

void VXSlideshowViewController::fitToView() {
    // The navigation controller sizes the root view (shorter under an opaque bar); the photo
    // fills it and the toolbar stays at its bottom.
    if (!isViewLoaded()) return;
    const CGRect bounds = view()->bounds();
    if (m_scrollView) m_scrollView->setFrame(bounds);
    if (m_toolbar) {
        CGRect frame = m_toolbar->frame();
        // The toolbar keeps its height and is moved so that its lower edge meets the view's. For a
        // view 480 high and a toolbar of 44, y is 480 - 44 = 436; for a view 416 high it is 372.
        frame.origin.y = bounds.origin.y + bounds.size.height - frame.size.height;
        m_toolbar->setFrame(frame);
    }
}

void VXSlideshowViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    if (m_player) m_player->pause();
    // A modal screen (the mail composer) covering the viewer is not the viewer leaving: the
    // browser's bars stay as they are, so the viewer's own bar is back when it goes.
    if (modalViewController()) return;
    // Sent while the viewer can still find its picker. The title bar is asked forward first, then
    // the browser's own bar is hidden.
    performSelector("camera:", Value{});
    if (auto navigation = rollPicker()) navigation->navigationBar()->setHidden(true);
}

void VXSlideshowViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    m_orientation.end(this);
}

// Taking the player out of the view tree comes before dropping the reference, as the superview
// would otherwise go on showing it. Does nothing when no video is up.
void VXSlideshowViewController::stopVideo() {
    if (!m_player) return;
    m_player->removeFromSuperview();
    m_player.reset();
}

// Replaces a running player, so at most one is in the view. When the player cannot be made,
// m_player stays empty: the first frame remains on screen and the keys act as they do for a photo.
void VXSlideshowViewController::playVideo(const std::string& uri) {
    stopVideo();
    auto made = VideoPlayerView::create(uri, m_imageView);
    if (made.isError()) {
        std::fprintf(stderr, "snapora: video: %s\n", made.error().message().c_str());
        return;
    }
    m_player = made.releaseValue();
    // Takes over the toolbar's alpha, so a video opened while the bars are hidden starts with its
    // controls hidden too, and toggleHUD() keeps them in step from there.
    if (m_toolbar) m_player->setAlpha(m_toolbar->alpha());
    // Going below the toolbar keeps its buttons in front, but that only works when the toolbar is
    // a direct child of the same view; otherwise the player goes on top.
    if (m_toolbar && m_toolbar->superview() == view())
        view()->insertSubviewBelowSubview(m_player, m_toolbar);
    else
        view()->addSubview(m_player);
}

void VXSlideshowViewController::rotate_image(const std::shared_ptr<NSNotification>&) {
    turnPhoto(PhotoTurn::Animated);
}

// Applies the device's current orientation. Unknown, face up and face down return before the
// animation block opens, so the photo keeps its last turn and no block is left uncommitted.
void VXSlideshowViewController::turnPhoto(PhotoTurn how) {
    const auto turn = turnFor(UIDevice::currentDevice()->orientation());
    if (!turn || !m_imageView) return;
    if (how == PhotoTurn::Animated) {
        UIView::beginAnimations();
        UIView::setAnimationDuration(kRotationDuration);
    }
    m_imageView->setBounds(turn->bounds);
    const CGFloat zoom = m_scrollView ? m_scrollView->zoomScale() : 1.0f;
    // The zoom lives in the same transform as the rotation, so setting the rotation alone would
    // throw it away. At zoom 2, landscape bounds of 480x320 are drawn 960x640 and then turned.
    m_imageView->setTransform(CGAffineTransformScale(turn->rotation, zoom, zoom));
    // The turned photo is the scroll view's content now: centred in it, whole at 1x.
    if (m_scrollView) m_scrollView->zoomViewDidTurn();
    if (how == PhotoTurn::Animated) UIView::commitAnimations();
}

// The same controller as rollPicker(), but only when it is an image picker; a plain navigation
// controller gives null, and then there is no album to step through.
std::shared_ptr<UIImagePickerController> VXSlideshowViewController::albumPicker() const {
    return std::dynamic_pointer_cast<UIImagePickerController>(rollPicker());
}

// Empty when there is no album picker or it names no item. Callers take the empty name as no item
// shown.
std::string VXSlideshowViewController::shownItem() const {
    auto picker = albumPicker();
    return picker ? picker->shownPhoto() : std::string();
}

namespace {

// The position of the first match, or none for an empty name or one no longer listed, as after the
// album changed. Callers then leave the viewer as it is instead of guessing a position.
std::optional<std::size_t> indexOf(const std::vector<std::string>& items, const std::string& item) {
    const auto found = std::find(items.begin(), items.end(), item);
    if (item.empty() || found == items.end()) return std::nullopt;
    return static_cast<std::size_t>(found - items.begin());
}

std::string fileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// title is English (marked), the message already in the person's language.
void tellFailure(const char* title, const std::string& message) {
    // The message is passed as an argument and not as the format, so a % in a file name is printed
    // as it stands.
    std::fprintf(stderr, "snapora: %s: %s\n", _(title), message.c_str());
    UIAlertView::create(_(title), message)->show();
}

// What a person needs to hear of a failed move to the trash or back; the photo stays where it
// was in every case.
std::string trashFailure(const platform::Error& error, const std::string& path) {
    const std::string name = fileName(path);
    if (error.isSystem(EROFS) || error.isSystem(EACCES) || error.isSystem(EPERM))
        return platform::formatText(_("The album folder cannot be changed, so %s stays in it."),
                                    name.c_str());
    if (error.isSystem(ENOSPC))
        return platform::formatText(
            _("The disk is full: the trash cannot take %s. It stays in the album."), name.c_str());
    if (error.isSystem(ENOENT))
        return platform::formatText(_("%s is no longer in the album."), name.c_str());
    // Other failures are told in the error's own words.
    return error.message();
}

std::string restoreFailure(const platform::Error& error, const std::string& path) {
    const std::string name = fileName(path);
    if (error.isSystem(EEXIST))
        return platform::formatText(
            _("Another file is named %s now, so the photo stays in the trash."), name.c_str());
    if (error.isSystem(ENOENT))
        return platform::formatText(_("%s is no longer in the trash."), name.c_str());
    return error.message();
}

}  // namespace

// Stops at the first item without wrapping round to the last.
void VXSlideshowViewController::previous() {
    auto picker = albumPicker();
    if (!picker) return;
    const auto at = indexOf(picker->albumPhotos(), picker->shownPhoto());
    if (!at || *at == 0) return;
    showItem(picker->albumPhotos()[*at - 1]);
}

void VXSlideshowViewController::next() {
    auto picker = albumPicker();
    if (!picker) return;
    const auto& items = picker->albumPhotos();
    const auto at = indexOf(items, picker->shownPhoto());
    // The index is compared after adding one, which avoids size() - 1. With 3 items, index 1 leads
    // to 2, and index 2 gives 3 >= 3 and stays.
    if (!at || *at + 1 >= items.size()) return;
    showItem(items[*at + 1]);
}

void VXSlideshowViewController::showItem(const std::string& path) {
    auto picker = albumPicker();
    if (!picker) return;
    // Set before the picture has loaded, so a second press of Next steps from the item asked for
    // and not from the one still on screen.
    picker->setShownPhoto(path);
    // The newest request wins. If Next is pressed while request 7 is loading, the counter becomes
    // 8, and the answer carrying 7 is dropped when it comes, even if it arrives last.
    const std::uint64_t request = ++m_itemRequest;
    // Held weakly so that a slow load does not keep a closed viewer alive.
    std::weak_ptr<VXSlideshowViewController> weakSelf = self();
    picker->loadPhoto(path, [weakSelf, request, path](std::shared_ptr<UIImage> picture) {
        auto viewer = weakSelf.lock();
        if (!viewer || request != viewer->m_itemRequest) return;
        viewer->showPicture(picture);
        // A video's first frame shows as it is, and the video plays.
        if (platform::PhotoAlbum::isVideoFile(path)) {
            // showPicture() has just set the picture reduced by unsupersize(), which is meant for
            // enlarged photos, so a video's frame is put back at full size. playVideo() has to
            // follow, since showPicture() stops any player.
            if (viewer->m_imageView) viewer->m_imageView->setImage(picture);
            viewer->playVideo(platform::ThumbnailCache::uriForPath(path));
        }
    });
}

void VXSlideshowViewController::showPicture(const std::shared_ptr<UIImage>& picture) {
    stopVideo();
    // The zoom is reset before turnPhoto() reads it; otherwise a new photo would open at the zoom
    // of the one before.
    if (m_scrollView) m_scrollView->setZoomScale(kMinimumZoomScale);
    // As the roll shows a picked photo: reduced to its size before enlargement. One that
    // cannot be read shows nothing, and can still be moved to the trash.
    if (m_imageView) m_imageView->setImage(picture ? unsupersize(*picture) : nullptr);
    turnPhoto(PhotoTurn::AtOnce);
}

void VXSlideshowViewController::moveToTrash() {
    auto picker = albumPicker();
    const std::string path = shownItem();
    if (!picker || path.empty()) return;
    // The position is taken before the move, because the item is gone from the list once the album
    // is reloaded, and showAfterRemoval() needs to know where it was.
    const auto at = indexOf(picker->albumPhotos(), path);
    if (!at) return;

    auto trashed = platform::Trash::moveToTrash(path);
    if (trashed.isError()) {
        if (trashed.error().is(platform::ErrorCode::Unsupported)) {
            // No trash there: nothing goes for good before the person has said so.
            auto sheet = UIActionSheet::create(
                platform::formatText(_("The album's folder has no trash. Delete %s for good?"),
                                     fileName(path).c_str()),
                self(), std::string(N_("Cancel")), std::string(kDeleteForGoodTitle), {});
            sheet->setActionSheetStyle(UIActionSheetStyleBlackTranslucent);
            m_deleteSheet = sheet;
            // The path is remembered with the sheet. Nothing has been removed yet; actionSheet()
            // carries on from here once the person answers.
            m_deleteAsked = path;
            sheet->showFromToolbar(m_toolbar);
            return;
        }
        tellFailure(N_("Not Moved to Trash"), trashFailure(trashed.error(), path));
        return;
    }

    // The undo action may run after the viewer or the whole browser has closed. Weak references
    // let the file come back from the trash even then; only the updates on screen are left out.
    std::weak_ptr<UIImagePickerController> weakPicker = picker;
    std::weak_ptr<VXSlideshowViewController> weakSelf = self();
    // The album's own name for it (the trash keeps an absolute one), as the roll lists it.
    auto restore = [weakPicker, weakSelf, file = trashed.value(), path] {
        if (auto back = platform::Trash::restore(file); back.isError()) {
            tellFailure(N_("Not Put Back"), restoreFailure(back.error(), path));
            return;
        }
        auto roll = weakPicker.lock();
        if (!roll) return;
        // The album is read again first, so that the returned file is in the list before it is
        // named as the shown item.
        roll->reloadAlbum();
        // Back where it was: in the viewer when it still shows, else in the grid.
        auto viewer = weakSelf.lock();
        if (viewer && roll->topViewController() == viewer)
            viewer->showItem(path);
        else
            roll->setShownPhoto(path);
    };
    itemRemoved(path, *at);
    // Posted after the next item has been asked for. The notice is remembered so that undo() can
    // reach its action.
    m_undoNotice = NoticeView::post(_(kTrashedNotice), NoticeView::Action{kUndoTitle, restore});
}

// Reached only after the person's yes in actionSheet(). The notice it posts carries no action, as
// there is nothing to put back.
void VXSlideshowViewController::deleteForGood(const std::string& path) {
    auto picker = albumPicker();
    if (!picker) return;
    const auto at = indexOf(picker->albumPhotos(), path);
    if (!at) return;
    if (auto deleted = platform::Trash::deletePermanently(path); deleted.isError()) {
        tellFailure(N_("Not Deleted"), trashFailure(deleted.error(), path));
        return;
    }
    itemRemoved(path, *at);
    NoticeView::post(_("Deleted"));
}

// Shared by both ways of removing. The cached thumbnail is forgotten and the album reloaded before
// the next item is chosen, because showAfterRemoval() reads index as a position in the shortened
// list.
void VXSlideshowViewController::itemRemoved(const std::string& path, std::size_t index) {
    platform::ThumbnailCache::shared().forget(path);
    if (auto picker = albumPicker()) picker->reloadAlbum();
    showAfterRemoval(index);
}

void VXSlideshowViewController::showAfterRemoval(std::size_t index) {
    auto picker = albumPicker();
    if (!picker) return;
    const auto& items = picker->albumPhotos();
    // The same index now names the item that followed. Removing b at 1 from a, b, c leaves a, c
    // and shows c. Removing c at 2 leaves two items, so 2 is past the end and the roll returns
    // with b marked.
    if (index < items.size()) {
        showItem(items[index]);
        return;
    }
    // After the last one, the roll again, at the photo before it.
    if (!items.empty()) picker->setShownPhoto(items.back());
    // Pops only while the viewer is on top, so that another screen above it is not taken away in
    // its place. An emptied album comes here too.
    if (picker->topViewController().get() == this) picker->popViewControllerAnimated(true);
}

void VXSlideshowViewController::undo() {
    auto notice = m_undoNotice.lock();
    // Works only while the trash notice is the one on screen. Once it has gone or another has
    // replaced it, undo does nothing.
    if (notice && notice == NoticeView::current()) notice->performAction();
}

namespace {

using DesktopAsk = void (platform::FileOpener::*)(const std::string&, platform::FileOpener::Done);

// Hands the shown item to the desktop; a failure says which file and what could not be asked
// (`failure` a format of the file's name and the reason).
void askDesktop(DesktopAsk ask, const std::string& path, const char* title, const char* failure) {
    if (path.empty()) return;
    (platform::FileOpener::shared().*ask)(
        path, [path, title, failure](platform::ErrorOr<void> asked) {
            if (asked.isError())
                tellFailure(title, platform::formatText(_(failure), fileName(path).c_str(),
                                                        asked.error().message().c_str()));
        });
}

}  // namespace

void VXSlideshowViewController::openWith() {
    askDesktop(&platform::FileOpener::openFile, shownItem(), N_("Not Opened"),
               N_("No application could be asked to open %s: %s"));
}

void VXSlideshowViewController::showInFolder() {
    askDesktop(&platform::FileOpener::showInFolder, shownItem(), N_("Not Shown"),
               N_("No file manager could be asked to show %s: %s"));
}

void VXSlideshowViewController::addPanelSections(std::vector<platform::PanelSection>& sections) {
    using platform::PanelItem;
    // The panel may outlive the viewer, so its buttons hold it weakly and do nothing once it is
    // gone.
    std::weak_ptr<VXSlideshowViewController> weak = self();
    auto on = [weak](void (VXSlideshowViewController::*deed)()) {
        return [weak, deed] {
            if (auto viewer = weak.lock()) ((*viewer).*deed)();
        };
    };
    // Read once, when the section is built, and copied into it: the wording fits the item shown at
    // that moment. For a video the Left and Right hints are left out, because keyCommand() gives
    // those keys to the player.
    const bool video = m_player != nullptr;
    sections.push_back(
        {"photo", video ? _("Video") : _("Photo"), [on, video] {
             return std::vector<PanelItem>{
                 PanelItem::button("previous", _("Previous"),
                                   on(&VXSlideshowViewController::previous))
                     .withKey(video ? "Page Up" : "Left, Page Up",
                              video ? _("The video before this one in the roll")
                                    : _("The photo before this one in the roll")),
                 PanelItem::button("next", _("Next"), on(&VXSlideshowViewController::next))
                     .withKey(video ? "Page Down" : "Right, Page Down",
                              video ? _("The video after this one in the roll")
                                    : _("The photo after this one in the roll")),
                 PanelItem::button("delete", _("Move to Trash"),
                                   on(&VXSlideshowViewController::moveToTrash))
                     .withKey("Delete",
                              video ? _("The video to the desktop's trash; Undo puts it back")
                                    : _("The photo to the desktop's trash; Undo puts it back")),
                 PanelItem::button("openWith", _("Open With"),
                                   on(&VXSlideshowViewController::openWith))
                     .withKey("O", video ? _("Open the video in the desktop's own player")
                                         : _("Open the photo in the desktop's own viewer")),
                 PanelItem::button("showInFolder", _("Show in Folder"),
                                   on(&VXSlideshowViewController::showInFolder))
                     .withKey("F", video ? _("Show the video in its folder, in the file manager")
                                         : _("Show the photo in its folder, in the file manager")),
             };
         }});
}

// True means the key was used. The player is asked first, so Left and Right reach the table below
// only when no video is up, while Page Up and Page Down step through the roll in both cases.
bool VXSlideshowViewController::keyCommand(const std::string& name) {
    // A video's own keys: Space plays and pauses it, Left and Right move it 5 s.
    if (m_player) {
        if (name == "Space") return m_player->togglePlay(), true;
        if (name == "Left") return m_player->seekBy(-VideoPlayerView::kSeekStep), true;
        if (name == "Right") return m_player->seekBy(VideoPlayerView::kSeekStep), true;
    }
    using Action = void (VXSlideshowViewController::*)();
    static const struct {
        const char* key;
        Action action;
    } keys[] = {
        {"Left", &VXSlideshowViewController::previous},
        {"PageUp", &VXSlideshowViewController::previous},
        {"Right", &VXSlideshowViewController::next},
        {"PageDown", &VXSlideshowViewController::next},
        {"Delete", &VXSlideshowViewController::moveToTrash},
        {"O", &VXSlideshowViewController::openWith},
        {"F", &VXSlideshowViewController::showInFolder},
    };
    for (const auto& k : keys)
        if (name == k.key) {
            (this->*k.action)();
            return true;
        }
    // Keys not listed, Space without a video among them, are left to the base class.
    return UIViewController::keyCommand(name);
}
