// tamsel: the loudness widget.
#include "app.h"

int main(int argc, char** argv) {
    tamsel::shell::App app;
    return app.run(argc, argv);
}
