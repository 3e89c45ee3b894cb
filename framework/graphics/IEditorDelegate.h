#pragma once
// What the graphics layer needs from the plug-in that owns an editor: reporting the edits that
// controls bound to host parameters make.

class IEditorDelegate {
public:
    virtual ~IEditorDelegate() = default;
    // Normalised value 0..1 of a host parameter, changed in the editor.
    virtual void SendParameterValueFromUI(int paramIdx, double normalizedValue) = 0;
    virtual void BeginInformHostOfParamChangeFromUI(int paramIdx) = 0;
    virtual void EndInformHostOfParamChangeFromUI(int paramIdx) = 0;
    // A right press on a control bound to paramIdx: true when the host showed its own menu for
    // the parameter, in which case the control does not see the press.
    virtual bool PopupHostContextMenuForParam(int /*paramIdx*/, float /*x*/, float /*y*/) { return false; }
};
