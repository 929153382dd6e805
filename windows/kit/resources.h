#pragma once

// Registers the compiled image bundle (":/rc/...") once; every window calls
// it before its form is built.
void initResources();
