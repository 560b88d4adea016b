#pragma once

// Saves a picture to the album (PhotoAlbum) off the main loop, then sends the completion
// selector to target on the main loop with three arguments: the image, an NSError (nil on
// success; disk full, permission denied or a folder that cannot be created otherwise, with
// the reason) and the context. Writes finish in the order they were started. Each write is
// background work of the main run loop until its completion has been sent.
//
//   UIImageWriteToSavedPhotosAlbum(image, self,
//   "saved_to_album:didFinishSavingWithError:contextInfo:", nullptr);

#include <memory>
#include <string>

#include "platform/core/Object.h"
#include "platform/graphics/UIImage.h"

void UIImageWriteToSavedPhotosAlbum(std::shared_ptr<UIImage> image, Id target, std::string selector,
                                    void* context);
