// kv-ambrit: the mix comparison app.
#include "ambrit/ambrit_shell.h"

int main(int argc, char** argv) { return kv::apphost::RunApp(ambrit_app::AmbritShell(), argc, argv); }
