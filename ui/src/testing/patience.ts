/**
 * How long a test waits for something that happens on its own time. A wait
 * ends as soon as it is met; the limit only has to outlast a busy machine,
 * where one render of a screen can take a second.
 */
export const patience = { timeout: 10_000 };
