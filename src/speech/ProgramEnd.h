#pragma once
// The end of a program that played sound through Qt's sound output.
namespace speech {

// Ends the process with `status`, once everything of the program's own has
// been written and taken down. Qt's PulseAudio back end closes its server
// connection in a library destructor at exit without stopping its own
// thread first, and a message from the server arriving just then crashes
// the program (seen at exit after many sound streams). The libraries'
// destructors are therefore not run. The sanitizer build alone ends the
// ordinary way, so that its leak check sees what they free.
[[noreturn]] void EndProgram(int status);

} // namespace speech
