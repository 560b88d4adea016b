#pragma once

// Forward declarations of the media module.

class UIImagePickerController;
class UIImagePickerControllerDelegate;

namespace platform {

class AlbumWrite;
class CameraDevice;
class CaptureOrientation;
class FolderCamera;
class MediaConfiguration;
class PhotoAlbum;
class SyntheticCamera;
class ThumbnailCache;
class V4L2Camera;
class WorkQueue;
struct CameraFrame;
struct PixelSize;

}  // namespace platform
