// vellumark-extract: reads documents for the conversion pipeline, one at a time, in a
// process of its own.
#include "extracthelper.h"

int main(int argc, char *argv[])
{
    return runExtractHelper(argc, argv);
}
