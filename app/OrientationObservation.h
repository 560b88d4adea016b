#pragma once

// A screen's watch on the device's orientation while it is shown: begin() as it appears sends
// the turns to a selector of the screen, end() as it goes stops them, so the begins and ends of
// the device's orientation notifications stay paired however often it appears. A screen
// dropped while watching gives its share of the notifications back.

#include <string>

#include "platform/core/NSNotificationCenter.h"
#include "platform/core/Object.h"
#include "platform/core/UIDevice.h"

class OrientationObservation {
public:
    OrientationObservation() = default;
    OrientationObservation(const OrientationObservation&) = delete;
    OrientationObservation& operator=(const OrientationObservation&) = delete;
    ~OrientationObservation() {
        if (m_observing) UIDevice::currentDevice()->endGeneratingDeviceOrientationNotifications();
    }

    void begin(const Id& observer, std::string selector) {
        if (m_observing) return;
        m_observing = true;
        UIDevice::currentDevice()->beginGeneratingDeviceOrientationNotifications();
        NSNotificationCenter::defaultCenter()->addObserver(
            observer, std::move(selector), UIDeviceOrientationDidChangeNotification, nullptr);
    }
    void end(const Object* observer) {
        if (!m_observing) return;
        m_observing = false;
        UIDevice::currentDevice()->endGeneratingDeviceOrientationNotifications();
        NSNotificationCenter::defaultCenter()->removeObserver(
            observer, UIDeviceOrientationDidChangeNotification, nullptr);
    }

private:
    bool m_observing = false;
};
