#pragma once

// The saving screen: it covers the camera while a photo is enlarged and written to the album.
// Its look comes from one of two layouts, "PortraitExplodingViewController" or
// "LandscapeExplodingViewController"; a screen made with any other name, or none, is a
// portrait screen.

#include <memory>
#include <string>

#include "platform/ui/UIViewController.h"

inline constexpr const char* kLandscapeExplodingLayout = "LandscapeExplodingViewController";
inline constexpr const char* kPortraitExplodingLayout = "PortraitExplodingViewController";

class ExplodingViewController : public UIViewController {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<ExplodingViewController> create();
    // initWithNibName:bundle:
    static std::shared_ptr<ExplodingViewController> create(std::string nibName);

    bool isLandscape() const { return m_isLandscape; }

    // Landscape screens allow 3 and 4, portrait screens 1 and 2; nothing else.
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) override;
    // Dismisses this screen; a layout may connect a control to it.
    void cancel();

protected:
    explicit ExplodingViewController(std::string nibName);

private:
    bool m_isLandscape = false;
};
