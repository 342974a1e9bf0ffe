#pragma once

// Registers the I/O board item kind with the item factory.
void registerZema();
