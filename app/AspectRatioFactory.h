#pragma once

// The fixed catalogue of the twenty aspect ratios, "1:1 Square" to "10:1 Thin Strip*". There is
// exactly one catalogue: it is built on first use, never destroyed and never copied. Index n
// (1..20) names the record at position n - 1; index 4, "4:3 Standard", is the default.

#include <memory>
#include <vector>

#include "app/AspectRatio.h"
#include "platform/core/Object.h"

class AspectRatioFactory : public Object {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static constexpr int kCount = 20;
    static constexpr int kDefaultIndex = 4;

    // The single catalogue, built on first use; safe to call from any thread.
    static std::shared_ptr<AspectRatioFactory> sharedInstance();
    // Makes the catalogue the first time and gives nil every later time, so whoever creates it
    // has created the shared instance.
    static std::shared_ptr<AspectRatioFactory> create();

    AspectRatioFactory(const AspectRatioFactory&) = delete;
    AspectRatioFactory(AspectRatioFactory&&) = delete;
    AspectRatioFactory& operator=(const AspectRatioFactory&) = delete;
    AspectRatioFactory& operator=(AspectRatioFactory&&) = delete;

    // The list itself, in index order; it never changes after construction.
    const std::vector<std::shared_ptr<AspectRatio>>& aspectRatios() const { return m_aspectRatios; }
    // "4:3 Standard".
    std::shared_ptr<AspectRatio> defaultAspectRatio() const;
    // The record of an index 1..20; nil for any other index.
    std::shared_ptr<AspectRatio> aspectRatioForIndex(long index) const;

protected:
    AspectRatioFactory();
    ~AspectRatioFactory() override = default;

private:
    static std::shared_ptr<AspectRatioFactory> makeInstance();

    std::vector<std::shared_ptr<AspectRatio>> m_aspectRatios;
};
