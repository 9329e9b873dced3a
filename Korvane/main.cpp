// Korvane: PCA of protein structure ensembles.
#include <iostream>

#include "vexa/Exception/Throwable.h"

int main(int, char**) {
    vexa::enableStackTrace();
    std::cout << "Done!\n";
    return 0;
}
