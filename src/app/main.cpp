/*
 * Runs the reader and passes its result to EndProgram.
 */
#include "app/ReaderApplication.h"
#include "speech/ProgramEnd.h"

int main(int argc, char **argv)
{
    speech::EndProgram(app::RunReader(argc, argv));
}
