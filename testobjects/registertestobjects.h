#pragma once

// Registers the test item and its window with the shell's factories.
void registerTestObjects();
