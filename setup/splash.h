// The splash picture shown before the wizard.
#ifndef SOLOSETUP_SETUP_SPLASH_H
#define SOLOSETUP_SETUP_SPLASH_H

// Shows setupConfig.splashBitmap for splashSeconds + 1 seconds and returns
// when it has closed. mainWindow then holds the destroyed owner window.
void showSplash();

#endif
