-- One editing session in headless Neovim against the built server, through Neovim's own LSP
-- client: open a main schema under korvel/ in a temporary directory, wait for its diagnostics,
-- format the buffer with the editor's formatter settings, and check the buffer and the
-- diagnostics. Written for the LSP API of Neovim 0.7 (Debian 12), which lacks vim.lsp.start
-- and vim.lsp.buf.format; newer versions take the same road where the old calls are gone.
-- Quits Neovim with status 0 when every check holds, 1 otherwise.

local patience_ms = 20000

-- A main schema that parses and compiles, with one unknown config key (a warning) and a layout
-- that is not canonical: blank lines before it, one-space indents and a blank line too many.
local source = {
  '',
  '',
  'config {',
  ' database = "postgres"',
  ' database_url = env("DATABASE_URL")',
  ' colour = "blue"',
  '}',
  '',
  '',
  'model User {',
  ' id Integer @id',
  '}',
}

-- The canonical layout under the settings below: indentSize 4 and useTabs false, where the
-- buffer's own options alone would ask for two spaces.
local formatted = {
  'config {',
  '    database     = "postgres"',
  '    database_url = env("DATABASE_URL")',
  '    colour       = "blue"',
  '}',
  '',
  'model User {',
  '    id  Integer  @id',
  '}',
}

local function unknown_key_at(line)
  return { string.format('line %d: korvel.unknownConfigKey Unknown config key `colour`.', line) }
end

local function log(text)
  io.stderr:write(text .. '\n')
end

local failures = 0
local function check_equal(what, expected, actual)
  if vim.deep_equal(expected, actual) then
    return
  end
  failures = failures + 1
  log(what .. ': expected\n' .. vim.inspect(expected) .. '\nbut got\n' .. vim.inspect(actual))
end

local function diagnostics_of(buf)
  local lines = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    table.insert(lines, string.format('line %d: %s %s', d.lnum, tostring(d.code), d.message))
  end
  table.sort(lines)
  return lines
end

local function run()
  local server = os.getenv('KORVEL_SERVER')
  assert(server and vim.fn.executable(server) == 1, 'KORVEL_SERVER is not an executable server')

  -- Neovim removes its temporary directory, and so this one, when it quits.
  local root = vim.fn.tempname()
  vim.fn.mkdir(root .. '/korvel', 'p')
  local path = root .. '/korvel/schema.korvel'
  assert(vim.fn.writefile(source, path) == 0, 'cannot write ' .. path)
  vim.cmd('edit ' .. vim.fn.fnameescape(path))
  local buf = vim.api.nvim_get_current_buf()
  vim.bo[buf].expandtab = true
  vim.bo[buf].shiftwidth = 2
  vim.bo[buf].tabstop = 2

  -- Neovim 0.7 answers workspace/configuration from `settings` but does not announce it; the
  -- server asks only a client that does.
  local capabilities = vim.lsp.protocol.make_client_capabilities()
  capabilities.workspace.configuration = true
  local client_id = vim.lsp.start_client({
    name = 'korvel',
    cmd = { server },
    root_dir = root,
    capabilities = capabilities,
    settings = { korvel = { formatter = { indentSize = 4, useTabs = false } } },
  })
  assert(client_id, 'the LSP client did not start')
  assert(vim.lsp.buf_attach_client(buf, client_id), 'the buffer did not attach')

  local published = vim.wait(patience_ms, function()
    return #vim.diagnostic.get(buf) > 0
  end, 20)
  assert(published, 'no diagnostics arrived')
  check_equal('diagnostics', unknown_key_at(5), diagnostics_of(buf))

  if vim.lsp.buf.format then
    vim.lsp.buf.format({ bufnr = buf, async = false, timeout_ms = patience_ms })
  else
    vim.lsp.buf.formatting_sync(nil, patience_ms)
  end
  check_equal('formatted buffer', formatted, vim.api.nvim_buf_get_lines(buf, 0, -1, false))

  -- The formatted text reaches the server as a change; its diagnostics follow the moved lines.
  vim.wait(patience_ms, function()
    return vim.deep_equal(diagnostics_of(buf), unknown_key_at(3))
  end, 20)
  check_equal('diagnostics after formatting', unknown_key_at(3), diagnostics_of(buf))

  vim.lsp.stop_client(client_id)
  vim.wait(patience_ms, function()
    return vim.lsp.get_client_by_id(client_id) == nil
  end, 20)
end

local ok, err = xpcall(run, debug.traceback)
if not ok then
  failures = failures + 1
  log('error: ' .. tostring(err))
end
if failures == 0 then
  log('Neovim session: diagnostics and formatting as expected')
  vim.cmd('qall!')
else
  vim.cmd('cquit 1')
end
