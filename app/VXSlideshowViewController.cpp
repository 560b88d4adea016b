#include "app/VXSlideshowViewController.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "app/OrientationRotation.h"
#include "platform/core/UIDevice.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/services/UIPasteboard.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"

namespace {

constexpr CGRect kPortraitBounds{{0, 0}, {320, 480}};
constexpr CGRect kLandscapeBounds{{0, 0}, {480, 320}};

struct Turn {
    CGAffineTransform rotation;
    CGRect bounds;
};

// The rotation and image-view bounds of a device orientation; none for unknown, face up
// and face down, which leave the photo as it is.
std::optional<Turn> turnFor(UIDeviceOrientation orientation) {
    const auto rotation = orientationRotation(orientation);
    if (!rotation) return std::nullopt;
    const bool landscape = orientation == UIDeviceOrientationLandscapeLeft ||
                           orientation == UIDeviceOrientationLandscapeRight;
    return Turn{*rotation, landscape ? kLandscapeBounds : kPortraitBounds};
}

}  // namespace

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

VXSlideshowViewController::~VXSlideshowViewController() {
    m_player.reset();
    m_scrollView.reset();
    m_toolbar.reset();
    m_imageView.reset();
}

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

void VXSlideshowViewController::tapImageView(TapImageView*, unsigned count) {
    UIView::beginAnimations();
    UIView::setAnimationDuration(kTapAnimationDuration);
    if (count == 1)
        toggleHUD();
    else if (count == 2 && m_scrollView)
        m_scrollView->setZoomScale(1.0f);
    UIView::commitAnimations();
}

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
    auto sheet = UIActionSheet::create("", self(), std::string("Cancel"), std::nullopt,
                                       {"Email Photo", "Copy to Clipboard"});
    sheet->setActionSheetStyle(UIActionSheetStyleBlackTranslucent);
    sheet->showFromToolbar(m_toolbar);
}

void VXSlideshowViewController::actionSheet(std::shared_ptr<UIActionSheet>, NSInteger buttonIndex) {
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
            composer->setMessageBody(kMailBody, false);
            composer->addAttachmentData(std::move(*jpeg), kAttachmentType, kAttachmentName);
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
    auto protector = shared_from_this();
    if (!controller) controller = m_mailComposer;
    if (controller) controller->dismissModalViewControllerAnimated(true);
    m_mailComposer.reset();
}

std::shared_ptr<UINavigationController> VXSlideshowViewController::rollPicker() const {
    if (auto navigation = navigationController()) return navigation;
    return std::dynamic_pointer_cast<UINavigationController>(parentViewController());
}

void VXSlideshowViewController::camera() {
    // The pop drops the stack's reference; stay alive until the browser has closed.
    auto protector = shared_from_this();
    auto navigation = rollPicker();
    if (!navigation) return;

    const auto stack = navigation->viewControllers();
    // Pushed alone, the viewer has nothing beneath it: the navigation controller itself is
    // the picker.
    std::shared_ptr<UIViewController> beneath =
        stack.size() >= 2 ? stack[stack.size() - 2] : nullptr;

    navigation->popViewControllerAnimated(false);

    std::shared_ptr<UIViewController> picker = beneath ? beneath->parentViewController() : nullptr;
    if (!picker) picker = navigation;
    auto pickerNavigation = std::dynamic_pointer_cast<UINavigationController>(picker);
    if (!pickerNavigation) return;
    auto delegate = pickerNavigation->delegate();
    if (!delegate) return;
    if (auto pickerDelegate = std::dynamic_pointer_cast<UIImagePickerControllerDelegate>(delegate))
        pickerDelegate->imagePickerControllerDidCancel(
            std::dynamic_pointer_cast<UIImagePickerController>(picker));
    else
        delegate->performSelector("imagePickerControllerDidCancel:", Value{Id(picker)});
}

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
    fitToView();
    // The device may have turned before the viewer opened, or while the mail composer covered it.
    turnPhoto(PhotoTurn::AtOnce);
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
    performSelector("camera:", Value{});
    if (auto navigation = rollPicker()) navigation->navigationBar()->setHidden(true);
}

void VXSlideshowViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    m_orientation.end(this);
}

void VXSlideshowViewController::playVideo(const std::string& uri) {
    auto made = VideoPlayerView::create(uri, m_imageView);
    if (made.isError()) {
        std::fprintf(stderr, "snapora: video: %s\n", made.error().message().c_str());
        return;
    }
    m_player = made.releaseValue();
    if (m_toolbar) m_player->setAlpha(m_toolbar->alpha());
    if (m_toolbar && m_toolbar->superview() == view())
        view()->insertSubviewBelowSubview(m_player, m_toolbar);
    else
        view()->addSubview(m_player);
}

void VXSlideshowViewController::rotate_image(const std::shared_ptr<NSNotification>&) {
    turnPhoto(PhotoTurn::Animated);
}

void VXSlideshowViewController::turnPhoto(PhotoTurn how) {
    const auto turn = turnFor(UIDevice::currentDevice()->orientation());
    if (!turn || !m_imageView) return;
    if (how == PhotoTurn::Animated) {
        UIView::beginAnimations();
        UIView::setAnimationDuration(kRotationDuration);
    }
    m_imageView->setBounds(turn->bounds);
    const CGFloat zoom = m_scrollView ? m_scrollView->zoomScale() : 1.0f;
    m_imageView->setTransform(CGAffineTransformScale(turn->rotation, zoom, zoom));
    if (how == PhotoTurn::Animated) UIView::commitAnimations();
}
