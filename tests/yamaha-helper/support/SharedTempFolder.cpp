// The helper's tests link no core library, so the shared temporary-folder helper is compiled in here.
#include "support/TempFolder.cpp"
