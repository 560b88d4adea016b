/*
 * Reads and writes one boolean preference straight through the standard defaults, keeping no copy
 * of its own.
 */
#include "platform/media/SavedPhotoMirror.h"

#include "platform/core/NSUserDefaults.h"

namespace platform {

bool SavedPhotoMirror::isOn() {
    return NSUserDefaults::standardUserDefaults()->boolForKey(MIRROR_SAVED_PHOTOS);
}

void SavedPhotoMirror::setOn(bool on) {
    NSUserDefaults::standardUserDefaults()->setBool(on, MIRROR_SAVED_PHOTOS);
}

}  // namespace platform
