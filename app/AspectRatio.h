#pragma once

// One entry of the aspect-ratio catalogue: a display name, the proportion, and the frame of that
// proportion at four scales. Every size is in portrait form (width the short side), e.g.
// "16:9 Widescreen HD" has viewfinder 240 x 426 and fullsize2MP 900 x 1600.

#include <memory>
#include <string>

#include "platform/core/Object.h"
#include "platform/graphics/CGGeometry.h"

class AspectRatio : public Object {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    // A record with every size 0 x 0, ratio 0 and no name.
    static std::shared_ptr<AspectRatio> create();

    // Frame inside a 198 x 264 box.
    CGSize thumbnail() const { return m_thumbnail; }
    void setThumbnail(CGSize size) { m_thumbnail = size; }
    // Frame inside the 320 x 426 viewfinder.
    CGSize viewfinder() const { return m_viewfinder; }
    void setViewfinder(CGSize size) { m_viewfinder = size; }
    // Crop in pixels inside a 1200 x 1600 photo.
    CGSize fullsize2MP() const { return m_fullsize2MP; }
    void setFullsize2MP(CGSize size) { m_fullsize2MP = size; }
    // Crop in pixels inside a 1536 x 2048 photo.
    CGSize fullsize3MP() const { return m_fullsize3MP; }
    void setFullsize3MP(CGSize size) { m_fullsize3MP = size; }
    const std::string& name() const { return m_name; }
    void setName(std::string name);
    // Long side divided by short side.
    float ratio() const { return m_ratio; }
    void setRatio(float ratio) { m_ratio = ratio; }

    // A record prints as its display name.
    const std::string& description() const { return m_name; }

protected:
    AspectRatio() = default;

private:
    CGSize m_thumbnail;
    CGSize m_viewfinder;
    CGSize m_fullsize2MP;
    CGSize m_fullsize3MP;
    std::string m_name;
    float m_ratio = 0;
};
