/*
 * Makes bare records, to be filled in afterwards through the setters, and describes the class
 * once, on first use.
 */
#include "app/AspectRatio.h"

#include <utility>

const ClassInfo& AspectRatio::classInfo() {
    static const ClassInfo info = ClassBuilder<AspectRatio, Object>("AspectRatio").build();
    return info;
}

std::shared_ptr<AspectRatio> AspectRatio::create() {
    return std::shared_ptr<AspectRatio>(new AspectRatio);
}

void AspectRatio::setName(std::string name) {
    if (m_name == name) return;
    m_name = std::move(name);
}
