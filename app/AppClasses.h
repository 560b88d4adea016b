#pragma once

// Adds every class of the application to the ClassRegistry, so layouts can create and
// connect them by name. Safe to call more than once.
void registerAppClasses();
