// TAbout: the About box. Its title bar carries the host program's product name and version
// from the program's version block; its picture and its "Excellent" button, which closes it,
// come from its form (resource TABOUT).
#pragma once

#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/StdCtrls.h"

class TAbout : public TForm {
    NV_CLASS(TAbout, TForm)
public:
    // Builds the box from its form, without border icons, titled "<product> <version>".
    explicit TAbout(TComponent* Owner);

    // Shows a new box, owned by Application, modally and frees it again. Whatever goes wrong
    // while it is shown is dropped: the About box never fails its caller. Always true; this
    // instance is only the means to call it and stays as it is.
    bool Execute();
    void cbCloseClick(TObject* Sender);

    TButton* cbClose = nullptr;
    TImage* Image1 = nullptr;

    static void DeclareClass(TClassInfo& info);

protected:
    void Notification(TComponent* component, TOperation operation) override;
};

// For applications; the unit itself neither sets nor reads it.
extern TAbout* fmAbout;
