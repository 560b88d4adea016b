#pragma once

// The photo viewer: one photo picked in the camera-roll browser, zoomable from 1x to 8x, its
// bars toggled by a single tap and its zoom reset by a double tap, e-mailed or copied through
// an action sheet, and turned with the device.
//
// Created with no layout name, it loads the layout named after its class: a full-screen
// scroll view whose delegate is the viewer, a TapImageView inside it whose delegate is the
// viewer (its frame at load time is the content size), and a toolbar whose button sends
// "action" to the viewer. The roll browser pushes it onto the roll picker and then sets the
// image view's image; the viewer reaches the camera controller only through that stack (the
// roll picker's delegate).
//
// Around the photo, for the desktop: the album's previous and next photo in the roll's order
// (the zoom back at 1x), the photo to the desktop's trash with a notice that can undo it (or,
// where the album has no trash, deleted for good once the person has said so), the photo in the
// desktop's own viewer or shown in its folder. Each is a call here and a selector of the same
// name, for keys and buttons beside the screen; the viewer's keys come through keyCommand.
// The album item shown is the roll picker's shownPhoto(): a photo now, a video as well once
// the viewer plays them.
//
// Rotation: for device orientation 1 the image view gets bounds (0, 0, 320, 480) and the
// transform scale(z, z), z being the scroll view's zoom; 2 turns that by pi; 3 and 4 turn it
// by +pi/2 and -pi/2 with bounds (0, 0, 480, 320). At zoom 2 in landscape left the transform
// is a = 0, b = 2, c = -2, d = 0. Each turn starts from the identity; 0, 5 and 6 change
// nothing.

#include <cstdint>
#include <memory>
#include <string>

#include "app/OrientationObservation.h"
#include "app/TapImageView.h"
#include "platform/core/NSError.h"
#include "platform/core/NSNotificationCenter.h"
#include "platform/core/Translatable.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/media/VideoPlayerView.h"
#include "platform/services/MFMailComposeViewController.h"
#include "platform/ui/NoticeView.h"
#include "platform/ui/PanelContent.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIViewController.h"

class VXSlideshowViewController : public UIViewController,
                                  public platform::PanelContent,
                                  public TapImageViewDelegate,
                                  public UIScrollViewDelegate,
                                  public UIActionSheetDelegate,
                                  public MFMailComposeViewControllerDelegate {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static constexpr double kTapAnimationDuration = 0.2;
    static constexpr double kRotationDuration = 0.2;
    static constexpr CGFloat kMinimumZoomScale = 1.0f;
    static constexpr CGFloat kMaximumZoomScale = 8.0f;
    static constexpr double kJPEGQuality = 0.9;
    static constexpr const char* kMailBody = N_("\n\nSent from my iPhone using Snapora");
    static constexpr const char* kAttachmentName = "photo.jpg";
    static constexpr const char* kAttachmentType = "image/jpeg";

    // initWithNibName:bundle: with no name: the layout named after the class.
    static std::shared_ptr<VXSlideshowViewController> create();
    static std::shared_ptr<VXSlideshowViewController> create(std::string layoutName);
    ~VXSlideshowViewController() override;

    // Outlets, connected by the layout.
    const std::shared_ptr<UIScrollView>& scrollView() const { return m_scrollView; }
    void setScrollView(std::shared_ptr<UIScrollView> scrollView);
    const std::shared_ptr<UIImageView>& imageView() const { return m_imageView; }
    void setImageView(std::shared_ptr<UIImageView> imageView);
    const std::shared_ptr<UIToolbar>& toolbar() const { return m_toolbar; }
    void setToolbar(std::shared_ptr<UIToolbar> toolbar);

    // Content size from the image view's frame, zoom limits 1..8, the camera button.
    void viewDidLoad() override;
    std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView* scrollView) override;
    // 1 toggles the bars, 2 resets the zoom, each inside a 0.2 s animation block.
    void tapImageView(TapImageView* view, unsigned count) override;
    // Shows both bars when the navigation bar's alpha is exactly 0, else hides both.
    void toggleHUD();
    // The action sheet from the toolbar: 0 "Email Photo", 1 "Copy to Clipboard", 2 "Cancel".
    void action();
    void actionSheet(std::shared_ptr<UIActionSheet> actionSheet, NSInteger buttonIndex) override;
    void mailComposeController(std::shared_ptr<MFMailComposeViewController> controller,
                               MFMailComposeResult result, std::shared_ptr<NSError> error) override;
    // The navigation bar's camera button: pops the viewer and closes the roll browser.
    void camera();
    // camera: — has the roll browser show its title bar again.
    void camera(const Id& sender);

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Over kRotationDuration; a viewer appearing on a device already turned is turned at once.
    void rotate_image(const std::shared_ptr<NSNotification>& notification);

    // A video instead of a photo (a file:// URI): its pictures go to the image view, which
    // zooms and turns as for a photo, and its controls show above the toolbar with the bars.
    void playVideo(const std::string& uri);
    const std::shared_ptr<VideoPlayerView>& player() const { return m_player; }
    // Back to a photo: the player goes.
    void stopVideo();
    // The item before and after the one shown, in the roll's order; nothing past either end.
    void previous();
    void next();
    // To the trash: the next item shows (the roll again after the last), and a notice
    // "Moved to Trash" offers Undo while it shows. A failure leaves the item and says why.
    void moveToTrash();
    // Undo of the notice showing now, if it is one of ours.
    void undo();
    void openWith();
    void showInFolder();
    // The album item shown, empty outside the roll.
    std::string shownItem() const;
    bool keyCommand(const std::string& name) override;
    // The Photo (or Video) page of the desktop panel: previous, next, to the trash, open with,
    // show in folder.
    void addPanelSections(std::vector<platform::PanelSection>& sections) override;

    static constexpr const char* kTrashedNotice = N_("Moved to Trash");
    static constexpr const char* kUndoTitle = N_("Undo");
    static constexpr const char* kDeleteForGoodTitle = N_("Delete for Good");

protected:
    VXSlideshowViewController() = default;
    explicit VXSlideshowViewController(std::string layoutName)
        : UIViewController(std::move(layoutName)) {}

private:
    std::shared_ptr<VXSlideshowViewController> self();
    // The navigation controller the viewer is on: the roll picker.
    std::shared_ptr<UINavigationController> rollPicker() const;
    void fitToView();
    enum class PhotoTurn { AtOnce, Animated };
    void turnPhoto(PhotoTurn turn);
    std::shared_ptr<UIImagePickerController> albumPicker() const;
    // Shows the album item at path (read off the main loop), zoom at 1x.
    void showItem(const std::string& path);
    void showPicture(const std::shared_ptr<UIImage>& picture);
    // After the item at index left the album: the one now there, else back to the roll.
    void showAfterRemoval(std::size_t index);
    void deleteForGood(const std::string& path);
    void itemRemoved(const std::string& path, std::size_t index);

    std::shared_ptr<UIScrollView> m_scrollView;
    std::shared_ptr<UIImageView> m_imageView;
    std::shared_ptr<UIToolbar> m_toolbar;
    // The composer while it is up; the mail report releases it.
    std::shared_ptr<MFMailComposeViewController> m_mailComposer;
    std::shared_ptr<VideoPlayerView> m_player;
    // Between viewWillAppear and viewDidDisappear.
    OrientationObservation m_orientation;
    // The latest item asked for: an earlier one read later is not shown over it.
    std::uint64_t m_itemRequest = 0;
    // The sheet asking to delete for good, and what it asks about.
    std::weak_ptr<UIActionSheet> m_deleteSheet;
    std::string m_deleteAsked;
    // The notice that can undo the last move to the trash.
    std::weak_ptr<NoticeView> m_undoNotice;
};
