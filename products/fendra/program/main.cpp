// kelvara: the commissioning application.

#include "kelvara_entry.h"

int main(int argc, char** argv) {
    return runKelvara(argc, argv);
}
