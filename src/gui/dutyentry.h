#pragma once

class QLineEdit;
class QSlider;

// The duty entry beside a duty slider: a typed whole number moves the slider
// (which runs the slider's own handler when it moves), and a duty beyond the
// slider's range goes as the range's limit, written back into the entry also
// when the slider already stands there and so did not move. False when the
// text is no whole number: then nothing changes.
bool takeTypedDuty(QLineEdit *entry, QSlider *slider);
