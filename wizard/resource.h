// The wizard's dialog resource and its controls' ids, read by both dialog.rc
// and the C++ (wizard/controls.h names them for the code). Only #defines:
// the resource compiler reads nothing else.
#ifndef SOLOSETUP_WIZARD_RESOURCE_H
#define SOLOSETUP_WIZARD_RESOURCE_H

#define IDD_WIZARD 1

#define IDC_HEADER_LINE 1
#define IDC_FOOTER_LINE 2
#define IDC_PICTURE_TITLE 3
#define IDC_PICTURE_BODY 4
#define IDC_HINT_TEXT 5
#define IDC_PICTURE_HINT 6
#define IDC_HEADER_TITLE 7
#define IDC_HEADER_SUBTITLE 8
#define IDC_PLAIN_BODY 9
#define IDC_BRANDING_LABEL 10
#define IDC_LICENCE_HINT 11
#define IDC_LICENCE_BOX 12
#define IDC_PAGE_TEXT 13
#define IDC_PROGRESS_BAR 14
#define IDC_FILE_LABEL 141
#define IDC_CANCEL_BUTTON 15
#define IDC_NEXT_BUTTON 16
#define IDC_BACK_BUTTON 17
#define IDC_FOLDER_GROUP 18
#define IDC_BROWSE_BUTTON 19
#define IDC_FOLDER_EDIT 20

#endif
