@echo off
echo Hello from the solosetup sample.
echo This file was installed by hello-setup.exe.
pause
