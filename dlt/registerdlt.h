#pragma once

// Registers the DLT item kind with the item factory.
void registerDlt();
