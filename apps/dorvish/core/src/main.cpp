// kv-dorvish: the real-time analyzer app.
#include "dorvish/shell.h"

int main(int argc, char** argv) { return kv::apphost::RunApp(spectrum::DorvishShell(), argc, argv); }
