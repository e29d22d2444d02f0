// What the program asks of the desktop it runs on: windows, events, dialogs, the opener,
// the end of the program. The desktop shell implements it; tests and tools implement it
// with recording fakes.
#pragma once

namespace tidyloom {

class App {
public:
    virtual ~App() = default;
};

}  // namespace tidyloom
