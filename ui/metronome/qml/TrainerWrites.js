// How the trainer panel writes: always a whole trainer record (the store's current one with the
// changed fields), and a new starting tempo also becomes the tempo while the metronome is stopped.
.pragma library

function merged(transport, fields) {
    const out = {}
    const current = transport.metronome.trainer
    for (const k in current) out[k] = current[k]
    for (const k in fields) out[k] = fields[k]
    return out
}

function trainer(transport, fields) {
    transport.setMetronome({ trainer: merged(transport, fields) })
}

function start(transport, bpm) {
    const patch = { trainer: merged(transport, { startBpm: bpm }) }
    if (!transport.running) patch.bpm = bpm
    transport.setMetronome(patch)
}
