// kv-strakel: the measurement app.
#include "sk_app/strakel_shell.h"

int main(int argc, char** argv) { return kv::apphost::RunApp(sk_app::StrakelShell(), argc, argv); }
