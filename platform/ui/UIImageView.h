#pragma once

// A view that shows an image, placed in its bounds by the content mode. As on the platform,
// an image view takes no touches until userInteractionEnabled is set (layouts set it for the
// views that count taps).

#include <memory>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIView.h"

class UIImageView : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UIImageView> create();
    static std::shared_ptr<UIImageView> create(CGRect frame);
    // initWithImage: the frame is (0, 0, image size).
    static std::shared_ptr<UIImageView> create(std::shared_ptr<UIImage> image);

    const std::shared_ptr<UIImage>& image() const { return m_image; }
    void setImage(std::shared_ptr<UIImage> image);

    void draw(platform::Painter& painter, const platform::ViewPresentation& shown) const override;
    // A picture replaced by one of the same size changes only where the picture lands.
    CGRect changedArea() const override;
    // Where the picture lands, when the picture is opaque.
    bool hidesWhatIsUnderChangedArea() const override;
    // Without a background colour an image view fades its picture itself.
    bool fadesItself() const override { return !backgroundColor(); }

protected:
    UIImageView();
    explicit UIImageView(CGRect frame);

private:
    std::shared_ptr<UIImage> m_image;
};
