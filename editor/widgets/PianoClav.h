#pragma once
// The on-screen piano keyboard. It only reports the key under the pointer and whether a button is
// held; ClavNotes turns those reports into note messages. Keys light while the engine holds
// their note (litKeys, written by the editor's tick).
#include "Widget.h"

#include <array>
#include <functional>
#include <vector>

class PianoClav : public Widget {
public:
    // Bit s set: semitone s is a black key.
    static constexpr int kBlackKeyBits = 1354;
    static bool isBlack(int semitone) { return (kBlackKeyBits >> semitone) & 1; }
    // Left edge of white key i (0..7) of an octave, in key widths times keyWidth.
    static float whiteKeyX(int i, float keyWidth);

    PianoClav(const IRECT& bounds, int baseNote, float keyWidth);

    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void Draw(IGraphics& g) override;
    // Reports the key at (x, y) when force is set or it is another key than the last one.
    void noteAt(float x, float y, bool force);
    // Takes the lighting of every key (keyCount entries of 0 or 1) and redraws when any changed;
    // returns the number of keys that changed.
    int setLitKeys(const std::vector<float>& lit);

    // Per semitone of an octave: [0] the upper column, [1] the lower part (empty for black keys),
    // relative to the keyboard's top left corner.
    std::array<std::array<IRECT, 2>, 12> keyRects;
    int keyCount;
    int currentKey = -1; // counted from the first key; may lie beyond either end while dragging
    int pressed = 0;
    int baseNote;
    std::vector<float> litKeys; // 0 or 1 per key
    float octaveWidth;
};

// The note messages the keyboard's reports stand for. One note sounds at a time; a note outside
// 0..127 is never sent, and a note-off only ever ends the note this keyboard started.
class ClavNotes {
public:
    static constexpr int kVelocity = 100;
    using Send = std::function<void(bool noteOn, int note, int velocity)>;

    // Called from the keyboard's action with the keyboard.
    void onReport(const PianoClav& clav, const Send& send);
    // The note this keyboard holds, -1 for none.
    int sounding() const { return soundingNote; }

private:
    int soundingNote = -1;
};
