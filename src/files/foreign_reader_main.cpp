// quelmar-import: reads one foreign model file with the import library and
// writes the mesh or the refusal to its standard output (see
// files/isolated_reader.h). Started by the program, not by hand.
#include "files/isolated_reader.h"

int main(int argc, char** argv) {
    return quelmar::run_foreign_reader(argc, argv);
}
