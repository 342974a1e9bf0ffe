#pragma once

// Registers the filter and editor item kinds with the item factory.
void registerRegex();
