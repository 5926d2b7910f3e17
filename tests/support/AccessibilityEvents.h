#pragma once
#include <QAccessible>
#include <QGuiApplication>

// Qt raises accessibility events only while its platform accessibility is
// active, which a screen reader on the AT-SPI bus makes it; QAccessible::
// setActive() alone does not. Tests switch it on themselves through Qt's
// platform layer (private symbols of Qt 6, declared here as far as called).
// The call below reaches the platform layer's own accessibility, which is
// the one in use on the offscreen platform that the tests run on; a
// platform with an AT-SPI bridge of its own (xcb) keeps that one inactive.
class QPlatformAccessibility {
public:
    void setActive(bool active);
};
class QPlatformIntegration {
public:
    QPlatformAccessibility* accessibility() const;
};
class QGuiApplicationPrivate {
public:
    static QPlatformIntegration* platform_integration;
};

namespace vt::test {

// Switches Qt's accessibility on or off, as a screen reader coming and going
// would; true when it is on afterwards.
inline bool SetAccessibilityActive(bool active) {
    if (QPlatformIntegration* platform = QGuiApplicationPrivate::platform_integration)
        if (QPlatformAccessibility* a = platform->accessibility()) a->setActive(active);
    return QAccessible::isActive() == active;
}

} // namespace vt::test
