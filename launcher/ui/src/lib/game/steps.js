// A failed step of an install, update or repair: the console line that names it and what failed.
export class StepFailure extends Error {
  constructor(label, detail) {
    super(`${label} ${detail}`);
    this.label = label;
    this.detail = detail;
  }
}

/** Waits for a native call whose only success is an answer of exactly null. */
export async function expectNull(call, label) {
  let reply;
  try {
    reply = await call;
  } catch (error) {
    throw new StepFailure(label, error);
  }
  if (reply !== null) throw new StepFailure(label, reply);
}

export function logFailure(error, fallbackLabel) {
  if (error instanceof StepFailure) console.error(error.label, error.detail);
  else console.error(fallbackLabel, error);
}
