#pragma once
// The plug-in as its editor sees it: reporting the edits that controls bound to host parameters
// make, and making the editor's graphics context when the host opens the editor.

class IGraphics;

class IEditorDelegate {
public:
    virtual ~IEditorDelegate() = default;
    // Normalised value 0..1 of a host parameter, changed in the editor.
    virtual void SendParameterValueFromUI(int paramIdx, double normalizedValue) = 0;
    virtual void BeginInformHostOfParamChangeFromUI(int paramIdx) = 0;
    virtual void EndInformHostOfParamChangeFromUI(int paramIdx) = 0;
    // The editor changed parameters without reporting them one by one: the host should re-read
    // every parameter value.
    virtual void InformHostOfParamValuesChangedFromUI() {}
    // A right press on a control bound to paramIdx: true when the host showed its own menu for
    // the parameter, in which case the control does not see the press.
    virtual bool PopupHostContextMenuForParam(int /*paramIdx*/, float /*x*/, float /*y*/) { return false; }

    // --- the editor (OpenEditor / CloseEditor of the graphics layer drive these) ---------------
    // A new graphics context for an editor being opened; null when the plug-in has no editor.
    virtual IGraphics* CreateGraphics() { return nullptr; }
    // Attaches the editor's controls to the context CreateGraphics made.
    virtual void LayoutUI(IGraphics* /*graphics*/) {}
    // The open editor's graphics context, null while no editor is open. Editor thread only.
    IGraphics* GetUI() const { return mUI; }

private:
    friend IGraphics* OpenEditor(IEditorDelegate& dlg, IGraphics* graphics);
    friend void CloseEditor(IEditorDelegate& dlg);
    IGraphics* mUI = nullptr;
};

// Defined by the graphics layer. OpenEditor closes an editor still open, makes the context
// (CreateGraphics), records it as the open editor and lays it out; it returns the context, owned
// from then on until CloseEditor, or null. The second form adopts a context the caller made (an
// offscreen one in tests) instead of calling CreateGraphics. CloseEditor deletes the open
// editor's context with every control; it does nothing while no editor is open.
IGraphics* OpenEditor(IEditorDelegate& dlg);
IGraphics* OpenEditor(IEditorDelegate& dlg, IGraphics* graphics);
void CloseEditor(IEditorDelegate& dlg);
