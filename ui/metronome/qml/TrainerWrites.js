// How the trainer panel writes: always a whole trainer record (the store's current one with the
// changed fields). While the metronome is stopped, a new starting tempo becomes the tempo, and so
// does the starting tempo with any write that leaves the trainer on: a run starts from the tempo,
// so it then starts where the panel says.
.pragma library

function merged(transport, fields) {
    const out = {}
    const current = transport.metronome.trainer
    for (const k in current) out[k] = current[k]
    for (const k in fields) out[k] = fields[k]
    return out
}

function write(transport, fields, startEdited) {
    const t = merged(transport, fields)
    const patch = { trainer: t }
    if (!transport.running && (startEdited || t.mode !== "off")) patch.bpm = t.startBpm
    transport.setMetronome(patch)
}

function trainer(transport, fields) {
    write(transport, fields, false)
}

function start(transport, bpm) {
    write(transport, { startBpm: bpm }, true)
}
