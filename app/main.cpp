#include "app/Application.h"
#include "app/CloseOnSignal.h"
#include "app/QtDialogs.h"
#include "app/Startup.h"

#include <iostream>

int main(int argc, char** argv) {
    c3::installCloseSignals();
    c3::Application app(argc, argv);
    c3::QtFolderChooser chooser;
    c3::QtMessages messages;
    return c3::RunPlayer(app, c3::StartupSeams{chooser, messages, std::cout});
}
