#include "app/ExplodingViewController.h"

const ClassInfo& ExplodingViewController::classInfo() {
    static const ClassInfo info =
        ClassBuilder<ExplodingViewController, UIViewController>("ExplodingViewController")
            .creatable()
            .build();
    return info;
}

std::shared_ptr<ExplodingViewController> ExplodingViewController::create() { return create({}); }

std::shared_ptr<ExplodingViewController> ExplodingViewController::create(std::string nibName) {
    return std::shared_ptr<ExplodingViewController>(
        new ExplodingViewController(std::move(nibName)));
}

ExplodingViewController::ExplodingViewController(std::string nibName)
    : UIViewController(nibName), m_isLandscape(nibName == kLandscapeExplodingLayout) {}

bool ExplodingViewController::shouldAutorotateToInterfaceOrientation(
    UIInterfaceOrientation orientation) {
    if (m_isLandscape)
        return orientation == UIInterfaceOrientationLandscapeRight ||
               orientation == UIInterfaceOrientationLandscapeLeft;
    return orientation == UIInterfaceOrientationPortrait ||
           orientation == UIInterfaceOrientationPortraitUpsideDown;
}

void ExplodingViewController::cancel() { dismissModalViewControllerAnimated(true); }
