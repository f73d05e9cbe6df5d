// The sheet's "timer" panel: the practice timer's switch and its clock, fed from the timer store.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

SheetPanel {
    id: panel
    property QtObject timer: null
    property bool dash: false
    property bool compactClock: false

    objectName: "view:sheet-timer"
    title: "Timer"
    headerRight: [
        Toggle {
            accessibilityLabel: "Timer"
            value: panel.timer ? panel.timer.enabled : false
            onValueChange: (v) => {
                if (!panel.timer) return
                panel.timer.enabled = v
                if (!v) panel.timer.cancelTimer()
            }
        }
    ]
    firstGroup: [
        TimerClock {
            width: panel.colWidth
            opacity: panel.dash && panel.timer && !panel.timer.enabled ? 0.35 : 1
            enabled: !(panel.dash && panel.timer && !panel.timer.enabled)
            compact: panel.compactClock
            m: panel.timer ? panel.timer.m : 0
            s: panel.timer ? panel.timer.s : 0
            active: panel.timer ? panel.timer.active : false
            paused: panel.timer ? panel.timer.paused : false
            armed: panel.timer ? panel.timer.armed : false
            remaining: panel.timer ? panel.timer.remaining : 0
            total: panel.timer ? panel.timer.total : 0
            onSetUnit: (unit, value) => { if (unit === "m") panel.timer.m = value; else panel.timer.s = value }
            onStart: panel.timer.startTimer()
            onArm: panel.timer.armTimer()
            onPause: panel.timer.paused = true
            onResume: panel.timer.paused = false
            onCancel: panel.timer.cancelTimer()
        }
    ]
}
