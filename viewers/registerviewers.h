#pragma once

// Registers the log and trace viewer items and their windows with the item and
// window factories. Called by main and by the tests.
void registerViewers();
