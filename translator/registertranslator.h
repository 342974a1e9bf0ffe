#pragma once

// Registers the translator item kind and its window kind.
void registerTranslator();
