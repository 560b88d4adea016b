/*
 * Holds the device's orientation and posts a notification when it changes while at least one begin
 * is still without its end.
 */
#include "platform/core/UIDevice.h"

#include "platform/core/NSNotificationCenter.h"

std::shared_ptr<UIDevice> UIDevice::currentDevice() {
    static const auto device = create();
    return device;
}

std::shared_ptr<UIDevice> UIDevice::create() { return std::shared_ptr<UIDevice>(new UIDevice()); }

const ClassInfo& UIDevice::classInfo() {
    static const ClassInfo info = ClassBuilder<UIDevice, Object>("UIDevice").build();
    return info;
}

UIDeviceOrientation UIDevice::orientation() const { return m_orientation; }

void UIDevice::beginGeneratingDeviceOrientationNotifications() { ++m_generationCount; }

void UIDevice::endGeneratingDeviceOrientationNotifications() {
    // An unbalanced end must not leave the count negative and swallow the next begin.
    if (m_generationCount > 0) --m_generationCount;
}

void UIDevice::setOrientation(UIDeviceOrientation orientation) {
    if (orientation < UIDeviceOrientationUnknown || orientation > UIDeviceOrientationFaceDown)
        return;
    // Setting the same orientation again posts nothing.
    if (orientation == m_orientation) return;
    // Stored before posting, so an observer that reads orientation() gets the new value. With
    // generation off the change is stored silently and not posted later.
    m_orientation = orientation;
    if (isGeneratingDeviceOrientationNotifications())
        NSNotificationCenter::defaultCenter()->postNotificationName(
            UIDeviceOrientationDidChangeNotification, shared_from_this());
}

// Writes the fields directly, so no notification goes out; ends that arrive later stop at zero.
void UIDevice::reset() {
    m_orientation = UIDeviceOrientationPortrait;
    m_generationCount = 0;
}
